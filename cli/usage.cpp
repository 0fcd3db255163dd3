/*
 * Returns two fixed help texts as strings, a full page and a one-line reminder that points to it;
 * neither prints anything, so the caller picks the output stream.
 */
#include "usage.h"

namespace zkimg {

std::string UsageText() {
    // Adjacent literals join into one string, so each line needs its own \n and nothing separates
    // two lines without it. No value is computed here: a job, option, default or exit status that
    // changes elsewhere has to be edited here by hand as well.
    return "usage: zkimg [OPTIONS] JOB [ARGS...]\n"
           "\n"
           "Jobs:\n"
           "  modules [--json]                  the modules found, their classes, masks and flags\n"
           "  info [--json] FILE...             FILE: WIDTHxHEIGHT, one line a file\n"
           "  convert IN OUT                    convert one file; the extensions (.tga, .png,\n"
           "                                    .pam for output) choose the formats\n"
           "  convert -o DIR --to EXT [-j N] IN...\n"
           "                                    convert many files into DIR, N at a time\n"
           "\n"
           "Options:\n"
           "  --module-dir DIR                  also look for modules in DIR\n"
           "  --max-image-bytes N               refuse images of more than N bytes of pixels\n"
           "                                    (suffixes k, M, G; default 1G)\n"
           "  -h, --help                        show this help\n"
           "  --version                         show the version\n"
           "\n"
           "Modules are looked for in $ZK_MODULE_PATH (colon-separated), then --module-dir,\n"
           "then <folder of zkimg>/../lib/zk/modules.\n"
           "Exit status: 0 success, 1 when any file failed, 2 on a usage error.\n";
}

std::string UsageHint() { return "usage: zkimg [OPTIONS] JOB [ARGS...]; zkimg --help for more\n"; }

}  // namespace zkimg
