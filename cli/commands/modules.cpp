// zkimg modules: what each module found answers, class by class.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "basics/text.h"
#include "commands/commands.h"
#include "report/console.h"
#include "report/errors.h"
#include "report/text.h"
#include "zkcore/module_loader.h"

namespace zkimg {
namespace {

// Borrows the formatter of result codes, so flags print as 0x and hex digits.
std::string Hex32(std::int32_t value) { return FormatCode(value); }

// The separator goes in only once `text` holds something: masks "*.a" and "*.b" joined with " "
// give "*.a *.b", and a class without masks gives an empty string.
std::string JoinedMasks(const FilterClass& filterClass, const char* separator) {
    std::string text;
    for (const std::string& mask : filterClass.masks)
        text += (text.empty() ? "" : separator) + mask;
    return text;
}

// The paths and the modules' own texts are shown as every other line shows
// a name: they cannot drive the terminal or reorder the line.
void PrintLine(const std::string& line) { PrintOut(EscapeForTerminal(line)); }

void PrintText(const ModuleCatalog& catalog) {
    for (const LoadedModule& loaded : catalog.Modules()) {
        PrintLine(loaded.path);
        PrintLine("  info: " + std::to_string(loaded.info));
        PrintLine(std::string("  can unload: ") + (loaded.module->CanUnload() ? "yes" : "no"));
        for (std::size_t i = 0; i < loaded.classes.size(); ++i) {
            const FilterClass& c = loaded.classes[i];
            PrintLine("  class " + std::to_string(i) + ": " + FormatGuid(c.info.classId));
            PrintLine("    kind: " + FormatGuid(c.info.kindId) +
                      (IsEqualGUID(c.info.kindId, GUID_Flt2dKind) ? " (2-D image filter)" : ""));
            // The description may be null, which std::string cannot be built from, so an empty
            // text stands in.
            PrintLine("    description: " +
                      std::string(c.info.description ? c.info.description : ""));
            // Told before the filter check below, so a class that is no filter still shows its
            // probe failure.
            if (c.probeFailure) PrintLine("    filter object: " + DescribeFailure(*c.probeFailure));
            if (!c.isFilter) continue;
            PrintLine("    file masks: " + JoinedMasks(c, " "));
            PrintLine("    flags: " + Hex32(c.flags));
            PrintLine("    filter description: " + c.filterDescription);
        }
    }
}

// An empty list gives "[]"; the texts a and b give ["a", "b"], each quoted by JsonString.
std::string JsonStrings(const std::vector<std::string>& texts) {
    std::string json = "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        json += (i == 0 ? "" : ", ") + JsonString(texts[i]);
    return json + "]";
}

// The keys vary by class: masks, flags and filter description appear only when "isFilter" is true,
// and "error" only when the probe failed, so a reader must not expect them everywhere.
std::string JsonClass(const FilterClass& c) {
    std::string json =
        "{\"classId\": " + JsonString(FormatGuid(c.info.classId)) +
        ", \"kindId\": " + JsonString(FormatGuid(c.info.kindId)) +
        ", \"description\": " + JsonString(c.info.description ? c.info.description : "") +
        ", \"isFilter\": " + (c.isFilter ? "true" : "false");
    if (c.isFilter) {
        // The flags are a decimal number here, since JSON has no hexadecimal ones; the text
        // listing shows the same value in hex.
        json += ", \"fileMasks\": " + JsonStrings(c.masks) +
                ", \"flags\": " + std::to_string(c.flags) +
                ", \"filterDescription\": " + JsonString(c.filterDescription);
    }
    if (c.probeFailure) json += ", \"error\": " + JsonString(DescribeFailure(*c.probeFailure));
    return json + "}";
}

// Builds the whole document in one string and prints it once, past PrintLine's escaping:
// JsonString does the quoting instead. The folders searched and the problems met are included,
// which the text listing leaves out.
void PrintJson(const ModuleCatalog& catalog) {
    std::string json =
        "{\n  \"folders\": " + JsonStrings(catalog.Folders()) + ",\n  \"modules\": [";
    const auto& modules = catalog.Modules();
    for (std::size_t m = 0; m < modules.size(); ++m) {
        const LoadedModule& loaded = modules[m];
        // The comma leads each entry but the first, so none trails before the closing bracket.
        json += std::string(m == 0 ? "\n" : ",\n") + "    {\"path\": " + JsonString(loaded.path) +
                ", \"info\": " + std::to_string(loaded.info) +
                ", \"canUnload\": " + (loaded.module->CanUnload() ? "true" : "false") +
                ", \"classes\": [";
        for (std::size_t i = 0; i < loaded.classes.size(); ++i) {
            json += std::string(i == 0 ? "\n      " : ",\n      ") + JsonClass(loaded.classes[i]);
        }
        json += "]}";
    }
    json += "\n  ],\n  \"problems\": " + JsonStrings(catalog.Problems()) + "\n}";
    PrintOut(json);
}

}  // namespace

// The listing is printed before the status is judged, so with --json a run that found no modules
// still gives a complete document. A single problem in the catalog makes the command fail, even
// when other modules loaded.
ExitStatus RunModulesCommand(const Settings& settings, const ModuleCatalog& catalog) {
    if (settings.json) {
        PrintJson(catalog);
    } else {
        PrintText(catalog);
    }
    if (catalog.Modules().empty()) {
        PrintMessage(NoModulesFound(catalog.Folders()));
        return ExitStatus::Failed;
    }
    return catalog.Problems().empty() ? ExitStatus::Success : ExitStatus::Failed;
}

}  // namespace zkimg
