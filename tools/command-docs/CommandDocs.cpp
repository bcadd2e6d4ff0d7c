// Writes the manual page and the bash, zsh and fish completions of `ombrino` from the
// program's own command definitions, so they cannot drift from what it parses.
// Usage: ombrino-command-docs OUTPUT_FOLDER
#include "app/cli/Commands.hpp"
#include "app/entry/CommandLine.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One option or positional as the documents show it. For an option, names holds the long spellings
// before the short ones, and required decides whether usage brackets it.
struct Option {
  std::vector<std::string> names; // "--root", "-o"
  std::string value;              // "DIR"; empty for a flag
  std::string help;
  bool required = false;
};

// One node of the command tree. collect puts the root first, and writeManual, commandPaths and
// writeZsh rely on that order by starting at index 1.
struct Command {
  std::string path; // "spool check"; empty for the program itself
  std::string help;
  std::vector<Option> options;
  std::vector<Option> positionals; // names hold the one name
  std::vector<std::string> subcommands;
};

// The option's declared type name becomes the placeholder. The option whose only long name is
// "root" gets "DIR" instead, and an option with no type name gets "VALUE".
std::string valueName(const CLI::Option& option) {
  auto name = option.get_type_name();
  if (option.get_lnames() == std::vector<std::string>{"root"}) return "DIR";
  return name.empty() ? "VALUE" : name;
}

// Walks the CLI11 tree depth-first and pushes each command before its subcommands. A program with
// "spool" and "spool check" yields the list "", "spool", "spool check".
void collect(const CLI::App& app, const std::string& path, std::vector<Command>& out) {
  Command command{path, app.get_description(), {}, {}, {}};
  for (const auto* option : app.get_options()) {
    Option o;
    o.help = option->get_description();
    o.required = option->get_required();
    // A positional keeps only its one name and never gets a placeholder. usage prints positionals
    // after the options, and the completions offer files for them.
    if (option->get_positional()) {
      o.names = {option->get_name(true)};
      command.positionals.push_back(o);
      continue;
    }
    for (const auto& name : option->get_lnames()) o.names.push_back("--" + name);
    for (const auto& name : option->get_snames()) o.names.push_back("-" + name);
    // Only an option that takes at least one value gets a placeholder. A flag keeps an empty
    // value, which every writer reads as "takes no argument".
    if (option->get_items_expected_max() > 0) o.value = valueName(*option);
    command.options.push_back(o);
  }
  // Only subcommands with a non-empty group are listed and descended into; the others appear in
  // none of the four documents.
  auto subs = app.get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty(); });
  for (const auto* sub : subs) command.subcommands.push_back(sub->get_name());
  out.push_back(command);
  // Child paths are joined with single spaces, which the writers split on again to find a
  // command's parent and its last word.
  for (const auto* sub : subs) collect(*sub, path.empty() ? sub->get_name() : path + " " + sub->get_name(), out);
}

// Text safe in roff: no escape, no leading control character, minus signs as such.
std::string roff(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
  }
  // A line of text starting with a dot or an apostrophe would be read as a request. The zero-width
  // \& in front keeps it text, so ".x" becomes "\&.x".
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Builds the bold synopsis of one command. Each option except --help is shown by its first name
// with its italic placeholder, bracketed unless required, and the positionals follow in italics.
std::string usage(const Command& command) {
  std::string line = "\\fBombrino " + roff(command.path) + "\\fR";
  for (const auto& option : command.options) {
    if (option.names.front() == "--help") continue;
    std::string text = "\\fB" + roff(option.names.front()) + "\\fR";
    if (!option.value.empty()) text += " \\fI" + roff(option.value) + "\\fR";
    line += option.required ? " " + text : " [" + text + "]";
  }
  for (const auto& positional : command.positionals) line += " \\fI" + roff(positional.names.front()) + "\\fR";
  return line;
}

void writeOptions(std::ostream& out, const std::vector<Option>& options) {
  for (const auto& option : options) {
    out << ".TP\n";
    std::string names;
    // All spellings are listed comma-separated, and the placeholder follows them only once, as in
    // "-o, --out FILE".
    for (const auto& name : option.names) names += (names.empty() ? "" : ", ") + ("\\fB" + roff(name) + "\\fR");
    if (!option.value.empty()) names += " \\fI" + roff(option.value) + "\\fR";
    out << names << "\n" << roff(option.help) << "\n";
  }
}

// commands.front() is the program itself, and its options go under OPTIONS. Every later command
// without subcommands gets its own SS section, with its positionals first and then its options
// minus --help.
void writeManual(std::ostream& out, const std::vector<Command>& commands) {
  const auto& program = commands.front();
  out << ".TH OMBRINO 1 \"\" \"ombrino " << roff(OMBRINO_VERSION) << "\" \"User Commands\"\n"
      << ".SH NAME\nombrino \\- screenshots of one region, sent to a tablet as a PDF for review\n"
      << ".SH SYNOPSIS\n\\fBombrino\\fR\n.br\n\\fBombrino\\fR \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n"
      << ".SH DESCRIPTION\n"
      << "Without a command, \\fBombrino\\fR starts the tray application, or shows the panel of the one\n"
      << "already running. Each press of the capture hot key, or \\fBombrino capture\\fR, appends a\n"
      << "screenshot of the remembered region to the open session; sending composes the session into a\n"
      << "PDF and hands it to a tablet; reviewed copies that come back are listed in the panel.\n"
      << ".PP\nThe commands work without a display unless they capture or pick; they print plain text,\n"
      << "or JSON with \\fB\\-\\-json\\fR, and exit non-zero on failure.\n"
      << ".SH OPTIONS\n";
  writeOptions(out, program.options);
  out << ".SH COMMANDS\n";
  for (size_t i = 1; i < commands.size(); ++i) {
    const auto& command = commands[i];
    // A parent is skipped because each leaf's section already carries the full path, such as
    // "spool check".
    if (!command.subcommands.empty()) continue; // described with each subcommand
    out << ".SS " << usage(command) << "\n" << roff(command.help) << "\n";
    writeOptions(out, command.positionals);
    std::vector<Option> options;
    for (const auto& option : command.options)
      if (option.names.front() != "--help") options.push_back(option);
    writeOptions(out, options);
  }
  out << ".SH ENVIRONMENT\n"
      << ".TP\n\\fBKOBALUNE_SNAPSHOT_DIR\\fR\n"
      << "Render the panel, the settings window and the tray icons to PNG files in this folder and exit.\n"
      << ".TP\n\\fBOMBRINO_APPCAST_URL\\fR\nThe update feed to check instead of the built-in one.\n"
      << ".SH FILES\n"
      << ".TP\n\\fI$XDG_DATA_HOME/Kobalune\\fR\n"
      << "Captures, archived sessions and the ledger of returns (default \\fI~/.local/share/Kobalune\\fR).\n"
      << ".TP\n\\fI$XDG_CONFIG_HOME/com.plovik.ombrino/defaults.json\\fR\nThe settings.\n";
}

// Every word that leads to a command, as "path word" cases: " spool", " spool check".
std::string commandPaths(const std::vector<Command>& commands, const char* separator) {
  std::string out;
  // Each path is quoted with a leading space to match the "$path word" strings the shell loops
  // build from an empty path. Index 0 is skipped because the root has no word to type.
  for (size_t i = 1; i < commands.size(); ++i) out += (i > 1 ? separator : "") + ("\" " + commands[i].path + "\"");
  return out;
}

// Gathers, once each, every spelling of every option in any command that takes a value. After one
// of these the completions offer no words, so the shell falls back to files.
std::vector<std::string> valueOptions(const std::vector<Command>& commands) {
  std::vector<std::string> names;
  for (const auto& command : commands)
    for (const auto& option : command.options)
      if (!option.value.empty())
        for (const auto& name : option.names)
          if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  return names;
}

std::string join(const std::vector<std::string>& words, const char* separator) {
  std::string out;
  for (const auto& word : words) out += (out.empty() ? "" : separator) + word;
  return out;
}

// The candidates offered at a command are its subcommand names and then every option spelling,
// with --help included.
std::vector<std::string> words(const Command& command) {
  auto out = command.subcommands;
  for (const auto& option : command.options)
    for (const auto& name : option.names) out.push_back(name);
  return out;
}

// The generated function replays the words before the cursor through the path case, so "ombrino
// spool check" reaches " spool check". A previous word that takes a value returns with no reply,
// and "complete -o default" then completes file names.
void writeBash(std::ostream& out, const std::vector<Command>& commands) {
  out << "# bash completion for ombrino\n"
      << "_ombrino() {\n"
      << "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} path=\"\" i\n"
      << "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
      << "    case \"$path ${COMP_WORDS[i]}\" in\n"
      << "      " << commandPaths(commands, "|") << ") path=\"$path ${COMP_WORDS[i]}\" ;;\n"
      << "    esac\n"
      << "  done\n"
      << "  case $prev in\n"
      << "    " << join(valueOptions(commands), "|") << ") return ;; # a value: files by default\n"
      << "  esac\n"
      << "  local words files=0\n"
      << "  case $path in\n";
  // There is one case per command, with the root matched as "". A command with positionals sets
  // files=1, so a word not starting with a dash is left to default file completion.
  for (const auto& command : commands)
    out << "    \"" << (command.path.empty() ? "" : " " + command.path) << "\") words=\"" << join(words(command), " ")
        << "\"" << (command.positionals.empty() ? "" : " files=1") << " ;;\n";
  out << "  esac\n"
      << "  [[ $files == 1 && $cur != -* ]] && return 0 # a file or folder: files by default\n"
      << "  mapfile -t COMPREPLY < <(compgen -W \"$words\" -- \"$cur\")\n"
      << "}\n"
      << "complete -o default -F _ombrino ombrino\n";
}

// Backslashes and colons get a backslash because _describe splits "name:description" at a colon. A
// single quote becomes '\'' because each candidate is written inside single quotes.
std::string zshEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == ':' || c == '\\') out += '\\';
    if (c == '\'') {
      out += "'\\''";
      continue;
    }
    out += c;
  }
  return out;
}

void writeZsh(std::ostream& out, const std::vector<Command>& commands) {
  out << "#compdef ombrino\n"
      << "local subpath=\"\" word\n"
      << "for word in ${words[2,CURRENT-1]}; do\n"
      << "  case \"$subpath $word\" in\n"
      << "    (" << commandPaths(commands, "|") << ") subpath=\"$subpath $word\" ;;\n"
      << "  esac\n"
      << "done\n"
      << "case ${words[CURRENT-1]} in\n"
      << "  (" << join(valueOptions(commands), "|") << ") _files; return ;;\n"
      << "esac\n"
      << "local -a candidates\n"
      << "local files=0\n"
      << "case $subpath in\n";
  // A command's candidates are its direct children and every spelling of its own options, each
  // paired with its help text.
  for (const auto& command : commands) {
    out << "  (\"" << (command.path.empty() ? "" : " " + command.path) << "\")\n    candidates=(";
    for (size_t i = 1; i < commands.size(); ++i) {
      const auto& sub = commands[i];
      // A path with no space yields an empty parent, so one-word commands are listed under the
      // root.
      auto parent =
          sub.path.substr(0, sub.path.find_last_of(' ') == std::string::npos ? 0 : sub.path.find_last_of(' '));
      if (parent == command.path)
        out << " '" << zshEscape(sub.path.substr(sub.path.find_last_of(' ') + 1)) << ":" << zshEscape(sub.help) << "'";
    }
    for (const auto& option : command.options)
      for (const auto& name : option.names) out << " '" << zshEscape(name) << ":" << zshEscape(option.help) << "'";
    out << " )\n";
    if (!command.positionals.empty()) out << "    files=1\n";
    out << "    ;;\n";
  }
  out << "esac\n"
      << "_describe 'ombrino' candidates\n"
      << "(( files )) && _files\n"
      << "return 0\n";
}

std::string fishQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  return out + "'";
}

void writeFish(std::ostream& out, const std::vector<Command>& commands) {
  out << "# fish completion for ombrino\n"
      << "complete -c ombrino -f\n";
  for (const auto& command : commands) {
    std::string condition;
    std::istringstream path(command.path);
    std::string word;
    while (path >> word) condition += (condition.empty() ? "" : "; and ") + ("__fish_seen_subcommand_from " + word);
    if (condition.empty()) condition = "__fish_use_subcommand";
    // A command with subcommands stops offering them once one has been typed.
    if (!command.subcommands.empty() && !command.path.empty())
      condition += "; and not __fish_seen_subcommand_from " + join(command.subcommands, " ");
    for (const auto& sub : commands) {
      // The command itself and the root are skipped, and only direct children are added.
      if (&sub == &command || sub.path.empty()) continue;
      auto cut = sub.path.find_last_of(' ');
      auto parent = cut == std::string::npos ? std::string() : sub.path.substr(0, cut);
      if (parent != command.path) continue;
      out << "complete -c ombrino -n " << fishQuote(condition) << " -a "
          << fishQuote(cut == std::string::npos ? sub.path : sub.path.substr(cut + 1)) << " -d " << fishQuote(sub.help)
          << "\n";
    }
    for (const auto& option : command.options) {
      out << "complete -c ombrino -n " << fishQuote(condition);
      for (const auto& name : option.names) {
        // A "--" name goes to -l without its dashes and any other name to -s, so "-o" becomes "-s
        // o".
        const bool longName = name.rfind("--", 0) == 0;
        out << (longName ? " -l " : " -s ") << name.substr(longName ? 2 : 1);
      }
      // -r makes the option require an argument, and -F lets files complete it despite the global
      // -f.
      if (!option.value.empty()) out << " -r -F";
      out << " -d " << fishQuote(option.help) << "\n";
    }
    if (!command.positionals.empty()) out << "complete -c ombrino -n " << fishQuote(condition) << " -F\n";
  }
}

// Creates the folder and runs the writer. A failed flush throws with the file name, which main
// reports before exiting with 1.
void write(const fs::path& file, void (*writer)(std::ostream&, const std::vector<Command>&),
           const std::vector<Command>& commands) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file);
  writer(out, commands);
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: ombrino-command-docs OUTPUT_FOLDER\n";
    return 2;
  }
  try {
    std::optional<int> exitCode;
    // Builds the same CLI11 tree the program parses with, so the documents follow its registered
    // commands.
    auto app = ombrino::cli::commandLine(ombrino::cli::registerCommands, exitCode);
    std::vector<Command> commands;
    collect(*app, "", commands);
    const fs::path folder = argv[1];
    // The files are written in order, so an error stops at that file and leaves the earlier ones
    // in place.
    write(folder / "ombrino.1", writeManual, commands);
    write(folder / "bash-completion/ombrino", writeBash, commands);
    write(folder / "zsh/_ombrino", writeZsh, commands);
    write(folder / "fish/ombrino.fish", writeFish, commands);
  } catch (const std::exception& e) {
    std::cerr << "ombrino-command-docs: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
