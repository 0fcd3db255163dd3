// Renders the option table as roff, Markdown, bash and zsh.
#include "options/option_docs.h"

#include <algorithm>
#include <initializer_list>
#include <span>

#include "options/options.h"

namespace zkimg {
namespace {

// Builds text from the option and command tables: man page entries, a Markdown table, and
// completion scripts for bash and zsh. The small helpers list an option's spellings, filter
// options by command and escape text for the target's syntax; the public builders loop over the
// tables and put the pieces into fixed templates. They return strings and write no files.
// TextBetween and ReplaceBetween work on a document instead, and find or swap the part between two
// markers, which lets generated text be put into a larger document.
std::string Joined(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) {
        // The test is on the text so far, so empty words at the front get no separator: "" and "a"
        // give "a".
        if (!text.empty()) text += separator;
        text += word;
    }
    return text;
}

// Every spelling of the option: "-o", "--output-dir".
std::vector<std::string> Spellings(const OptionSpec& option) {
    std::vector<std::string> spellings;
    if (option.letter != 0) spellings.push_back(std::string("-") + option.letter);
    spellings.push_back(option.name);
    return spellings;
}

// --help's lines of the option as one line.
std::string OneLineHelp(const OptionSpec& option) {
    // A copy, because the table's own text must keep its line breaks for --help.
    std::string help = option.help;
    for (char& c : help) {
        if (c == '\n') c = ' ';
    }
    return help;
}

std::string RoffName(const std::string& name) {
    std::string roff;
    // Roff may print a plain "-" as a typographic hyphen, which no longer matches when copied or
    // searched for; "\-" stays a real dash. "--to" becomes "\-\-to".
    for (const char c : name) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    return roff;
}

// A branch of bash's `case $option`, for the options whose value is one of
// `kinds`; "" when there are none.
std::string BashValueBranch(std::initializer_list<ValueKind> kinds, const std::string& body) {
    std::vector<std::string> spellings;
    for (const OptionSpec& option : Options()) {
        if (std::find(kinds.begin(), kinds.end(), option.valueKind) == kinds.end()) continue;
        for (const std::string& spelling : Spellings(option)) spellings.push_back(spelling);
    }
    // A case branch without a pattern would be a syntax error in bash, so the whole branch is left
    // out.
    if (spellings.empty()) return "";
    // `body` must be empty or end with a line break, as the return follows it directly. With an
    // empty body the branch only returns, so nothing is offered.
    return "    " + Joined(spellings, "|") + ")\n" + body + "        return ;;\n";
}

// The spellings of the options `commands` take (every option when 0).
std::string SpellingsFor(unsigned commands) {
    std::vector<std::string> spellings;
    for (const OptionSpec& option : Options()) {
        // An option is listed when it shares at least one bit with the mask. The 0 case serves the
        // script's default branch, for when no command has been recognised.
        if (commands != 0 && (option.commands & commands) == 0) continue;
        for (const std::string& spelling : Spellings(option)) spellings.push_back(spelling);
    }
    return Joined(spellings, " ");
}

std::string CommandNames() {
    std::vector<std::string> names;
    for (const CommandSpec& command : Commands()) names.push_back(command.name);
    return Joined(names, " ");
}

// `text` inside single quotes for a shell.
std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so the string is closed, an escaped quote added
    // and the string opened again: it's becomes 'it'\''s'.
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One option of zsh's _arguments: exclusions, names, description, value.
std::string ZshOptionSpec(const OptionSpec& option, const std::vector<std::string>& formats) {
    std::string description;
    for (const char c : OneLineHelp(option)) {
        // The description stands in square brackets in the result, so a bare "]" in the help text
        // would end it early.
        if (c == '[' || c == ']' || c == '\\') description += '\\';
        description += c;
    }
    std::string value;
    if (option.value) {
        // Written as :message:action, with the option's value name as the message; a colon in that
        // name would end the message too soon.
        value = std::string(":") + option.value + ":";
        switch (option.valueKind) {
        case ValueKind::Folder: value += "_files -/"; break;
        case ValueKind::Format:
            value += '(';
            value += Joined(formats, " ");
            value += ')';
            break;
        default: value += " "; break;  // a number: nothing to offer
        }
    }
    // The suffix tells _arguments where the value may stand: "=" allows --to=png or --to png, and
    // "+" on the letter below allows -j8 or -j 8.
    const std::string longName = std::string(option.name) + (option.value ? "=" : "");
    if (option.letter == 0) return ShellQuoted(longName + "[" + description + "]" + value);
    const std::string letter = std::string("-") + option.letter + (option.value ? "+" : "");
    // The braces stay outside the quotes so that zsh expands them into two specs, one for the
    // letter and one for the long name. The list in parentheses stops either spelling from being
    // offered once the other is on the line.
    return ShellQuoted("(-" + std::string(1, option.letter) + " " + option.name + ")") + "{" +
           letter + "," + longName + "}" + ShellQuoted("[" + description + "]" + value);
}

std::string ZshOptionSpecs(unsigned commands, const std::vector<std::string>& formats,
                           const std::string& indent) {
    std::string specs;
    for (const OptionSpec& option : Options()) {
        // Unlike in SpellingsFor, a mask of 0 selects nothing here.
        if ((option.commands & commands) == 0) continue;
        // Every spec ends in a line continuation, so the caller has to put another part of the
        // same shell command after the list.
        specs += indent + ZshOptionSpec(option, formats) + " \\\n";
    }
    return specs;
}

}  // namespace

std::string ManPageOptions() {
    std::string roff;
    for (const OptionSpec& option : Options()) {
        roff += ".TP\n";
        const std::string name = RoffName(option.name);
        if (option.letter != 0) {
            // .BR alternates bold and roman and joins its arguments without spaces, so the blanks
            // are inside the quotes. For -o with a value DIR the line is .BR \-o ", "
            // \-\-output\-dir " \fIDIR", where \fI turns the last roman part italic.
            roff += ".BR \\-" + std::string(1, option.letter) + " \", \" " + name;
            if (option.value) roff += std::string(" \" \\fI") + option.value + "\"";
        } else if (option.value) {
            roff += ".BI " + name + " \" " + option.value + "\"";
        } else {
            roff += ".B " + name;
        }
        roff += "\n";
        // Added as it is, so it must be roff already and end with a line break; the next .TP is a
        // request only at the start of a line.
        roff += option.manual;
    }
    return roff;
}

std::string MarkdownOptions() {
    std::string text = "| Option | Commands | What it does |\n|---|---|---|\n";
    for (const OptionSpec& option : Options()) {
        std::vector<std::string> names;
        for (const std::string& spelling : Spellings(option)) names.push_back("`" + spelling + "`");
        std::string cell = Joined(names, ", ");
        if (option.value) cell += std::string(" *") + option.value + "*";
        const std::string commands =
            option.commands == kEveryCommand ? "all" : CommandList(option.commands);
        // OneLineHelp is needed because a line break would end the table row. The text is not
        // escaped, so the help must not contain a "|", which would begin a new cell.
        text += "| " + cell + " | " + commands + " | " + OneLineHelp(option) + " |\n";
    }
    return text;
}

std::string BashCompletion(const std::vector<std::string>& formats) {
    std::string commandOptions;
    for (const CommandSpec& command : Commands()) {
        // One case branch for each command, setting the options offered after it. The spellings go
        // between single quotes without ShellQuoted, so they must not contain one.
        commandOptions += std::string("        ") + command.name + ") options='" +
                          SpellingsFor(command.bit) + "' ;;\n";
    }
    // These commands form a branch that returns before file names are offered. When there are
    // none, the template leaves out the whole case block, which would otherwise have an empty
    // pattern.
    std::vector<std::string> fileless;
    for (const CommandSpec& command : Commands()) {
        if (!command.takesFiles) fileless.push_back(command.name);
    }
    const std::string filelessCommands = Joined(fileless, "|");
    // Lets the script step over values while it looks for the command: in "-j 8 convert" the 8
    // must not be taken for it. The result is used as a case pattern, so at least one option has
    // to take a value.
    std::vector<std::string> valueSpellings;
    for (const OptionSpec& option : Options()) {
        if (!option.value) continue;
        for (const std::string& spelling : Spellings(option)) valueSpellings.push_back(spelling);
    }
    const std::string valueOptions = Joined(valueSpellings, "|");
    // Bash splits words at "=", so for "--to=p" cur is "p", prev is "=" and the option is found
    // two words back. The order of the stages matters. An option's value comes first and returns,
    // so that after -o only folders are offered. Then the command is searched for, and options,
    // command names or files follow. An attached value such as "-j8" does not match the value
    // pattern and counts as one option word, so nothing after it is skipped.
    return "# bash completion for zkimg                               -*- shell-script -*-\n"
           "# Made from zkimg's option table by zkimg_docs; edit the table, not this file.\n"
           "\n"
           "_zkimg()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
           "    local option=$prev\n"
           "    COMPREPLY=()\n"
           "    # --to=png comes as the words --to, = and png.\n"
           "    if [[ $cur == = ]]; then\n"
           "        cur=\n"
           "    elif [[ $prev == = ]] && ((COMP_CWORD >= 2)); then\n"
           "        option=${COMP_WORDS[COMP_CWORD - 2]}\n"
           "    fi\n"
           "    case $option in\n" +
           BashValueBranch({ValueKind::Folder},
                           "        compopt -o filenames 2>/dev/null\n"
                           "        mapfile -t COMPREPLY < <(compgen -d -- \"$cur\")\n") +
           BashValueBranch({ValueKind::Format}, "        mapfile -t COMPREPLY < <(compgen -W '" +
                                                    Joined(formats, " ") + "' -- \"$cur\")\n") +
           BashValueBranch({ValueKind::Number, ValueKind::ByteCount}, "") +
           "    esac\n"
           "\n"
           "    # The command is the first word that is neither an option nor a value;\n"
           "    # options may come before or after it, until a --.\n"
           "    local i word command= ended=\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        if [[ -z $ended ]]; then\n"
           "            case $word in\n"
           "            --) ended=1; continue ;;\n"
           "            " +
           valueOptions +
           ")\n"
           "                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i++))\n"
           "                ((i++)); continue ;;\n"
           "            =) ((i++)); continue ;;\n"
           "            -?*) continue ;;\n"
           "            esac\n"
           "        fi\n"
           "        [[ -z $command ]] && command=$word\n"
           "    done\n"
           "\n"
           "    if [[ -z $ended && $cur == -* ]]; then\n"
           "        local options\n"
           "        case $command in\n" +
           commandOptions + "        *) options='" + SpellingsFor(0) +
           "' ;;\n"
           "        esac\n"
           "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
           "        return\n"
           "    fi\n"
           "    if [[ -z $command ]]; then\n"
           "        mapfile -t COMPREPLY < <(compgen -W '" +
           CommandNames() +
           "' -- \"$cur\")\n"
           "        return\n"
           "    fi\n" +
           (filelessCommands.empty()
                ? ""
                : "    case $command in\n    " + filelessCommands + ") return ;;\n    esac\n") +
           "    compopt -o filenames 2>/dev/null\n"
           "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
           "} &&\n"
           "    complete -F _zkimg zkimg\n";
}

std::string ZshCompletion(const std::vector<std::string>& formats) {
    std::string commands;
    for (const CommandSpec& command : Commands()) {
        commands +=
            "        " + ShellQuoted(std::string(command.name) + ":" + command.summary) + "\n";
    }
    std::string perCommand;
    for (const CommandSpec& command : Commands()) {
        // The continuation lines of the option specs, and of the file spec when the command takes
        // files, lead to the closing "&& ret=0", which makes the branch a single _arguments call.
        perCommand += std::string("      ") + command.name + ")\n        _arguments -s -S \\\n" +
                      ZshOptionSpecs(command.bit, formats, "          ") +
                      (command.takesFiles ? "          '*:file:_files' \\\n" : "") +
                      "          && ret=0 ;;\n";
    }
    // The outer _arguments handles options before the command and then sets a state. The "*::"
    // form narrows words to the remaining arguments, so $words[1] is the command when the inner
    // case runs. -s lets single letters combine and -S ends the options at "--", as zkimg's own
    // parser does. ret starts at 1 and becomes 0 once something was offered, which is how the
    // completion system learns of success.
    return "#compdef zkimg\n"
           "# zsh completion for zkimg.\n"
           "# Made from zkimg's option table by zkimg_docs; edit the table, not this file.\n"
           "\n"
           "_zkimg() {\n"
           "  local curcontext=$curcontext state state_descr line ret=1\n"
           "  typeset -A opt_args\n"
           "  # Options may come before the command, or after it.\n"
           "  _arguments -s -S -C \\\n" +
           ZshOptionSpecs(kEveryCommand, formats, "    ") +
           "    '1:command:->command' \\\n"
           "    '*::argument:->argument' && ret=0\n"
           "  case $state in\n"
           "    command)\n"
           "      local -a commands=(\n" +
           commands +
           "      )\n"
           "      _describe -t commands 'zkimg command' commands && ret=0 ;;\n"
           "    argument)\n"
           "      curcontext=${curcontext%:*:*}:zkimg-$words[1]:\n"
           "      case $words[1] in\n" +
           perCommand +
           "      esac ;;\n"
           "  esac\n"
           "  return ret\n"
           "}\n"
           "\n"
           "_zkimg \"$@\"\n";
}

std::optional<std::string> TextBetween(const std::string& document, const std::string& begin,
                                       const std::string& end) {
    const auto from = document.find(begin);
    if (from == std::string::npos) return std::nullopt;
    // Searching from behind the begin marker lets both markers be the same text and ignores an end
    // marker that stands earlier.
    const auto to = document.find(end, from + begin.size());
    if (to == std::string::npos) return std::nullopt;
    // Leaves out both markers. In "x[old]y" with "[" and "]", from is 1 and to is 5, so 5 - 1 - 1
    // = 3 characters are taken from position 2. An empty result means the markers touch; nullopt
    // means one was not found.
    return document.substr(from + begin.size(), to - from - begin.size());
}

std::optional<std::string> ReplaceBetween(const std::string& document, const std::string& begin,
                                          const std::string& end, const std::string& text) {
    const auto old = TextBetween(document, begin, end);
    // A missing marker gives nullopt and not the unchanged document, so the caller can tell that
    // nothing was replaced.
    if (!old) return std::nullopt;
    // This find cannot fail, since TextBetween has just found the same marker, and both use its
    // first occurrence.
    const auto from = document.find(begin) + begin.size();
    // The markers stay in place, so the result can be given to this function again: "x[old]y" with
    // "new!" becomes "x[new!]y".
    return document.substr(0, from) + text + document.substr(from + old->size());
}

}  // namespace zkimg
