// End-to-end: what each program says of its command line agrees with its man page. The usage
// lines of --help, and the usage line a refusal shows, stand for the forms of the page's
// SYNOPSIS, word for word; the help's list of options and the page's OPTIONS name the options
// of those forms; the options' descriptions start in one column; and each page points to the
// other programs of the family. The pages are read as the build writes them (build/man/), from
// their source: the few requests a synopsis uses are rendered here, and any other fails the test.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "support/zembrix_run.h"

namespace {

constexpr char kManDir[] = ZEMBRIX_MAN_DIR;
constexpr char kUsageLead[] = "usage: ";

struct Program {
  const char* name;
  const char* binary;
  // Whether --help has a list of options and the page an OPTIONS section (zembrix tells its two
  // in the text).
  bool listsOptions;
  // Whether a refusal shows the usage line; otherwise it points to --help.
  bool refusalShowsUsage;
};

const Program kPrograms[] = {
    {"zembrix", kZembrix, false, false},
    {"zembrix-check", kCheck, true, false},
    {"zembrix-diff", kDiff, true, true},
    {"zembrix-convert", kConvert, true, true},
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (const std::string& word : Split(text, ' ')) {
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

// The parts that are not empty, with `between` between them.
std::string Joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string out;
  for (const std::string& part : parts) {
    if (!part.empty()) out += (out.empty() ? "" : between) + part;
  }
  return out;
}

// The text that roff shows for `text`: its escapes read, its font changes dropped.
std::string Unescaped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (char escape = text[++i]) {
      case '-':
        out += '-';
        break;
      case 'e':
        out += '\\';
        break;
      case ' ':
      case '~':
        out += ' ';
        break;
      case '&':
        break;
      case 'f':
        if (i + 1 < text.size() && std::string("BIRP").find(text[i + 1]) != std::string::npos) {
          ++i;
        } else {
          ADD_FAILURE() << "a font this test does not read in " << text;
        }
        break;
      case '(':
        if (text.compare(i + 1, 2, "aq") == 0) {
          out += '\'';
        } else if (text.compare(i + 1, 2, "dq") == 0) {
          out += '"';
        } else {
          ADD_FAILURE() << "a character this test does not read in " << text;
        }
        i += 2;
        break;
      default:
        ADD_FAILURE() << "an escape this test does not read: \\" << escape << " in " << text;
    }
  }
  return out;
}

// A request's arguments: words, or quoted strings (in which "" is a quote).
std::vector<std::string> Arguments(const std::string& rest) {
  std::vector<std::string> arguments;
  for (size_t i = 0; i < rest.size();) {
    if (rest[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (rest[i] == '"') {
      for (++i; i < rest.size() && (rest[i] != '"' || rest.compare(i, 2, "\"\"") == 0); ++i) {
        if (rest[i] == '"') ++i;
        argument += rest[i];
      }
      ++i;
    } else {
      for (; i < rest.size() && rest[i] != ' '; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) argument += rest[i++];
        argument += rest[i];
      }
    }
    arguments.push_back(argument);
  }
  return arguments;
}

// What a line of a page's source shows. `breaks` is set for a request that ends the output
// line: .br, a paragraph, a section.
std::string Rendered(const std::string& line, bool& breaks) {
  breaks = false;
  if (line.empty() || line[0] != '.') return Unescaped(line);
  size_t space = line.find(' ');
  std::string request = line.substr(1, space == std::string::npos ? std::string::npos : space - 1);
  std::vector<std::string> arguments = Arguments(space == std::string::npos ? "" : line.substr(space + 1));
  if (request == "B" || request == "I") return Unescaped(Joined(arguments, " "));
  // .BR, .RB, .IR, ...: fonts that alternate between arguments, written without blanks.
  if (request.size() == 2 && std::string("BIR").find(request[0]) != std::string::npos &&
      std::string("BIR").find(request[1]) != std::string::npos && request[0] != request[1]) {
    return Unescaped(Joined(arguments, ""));
  }
  breaks = request == "br" || request == "PP" || request == "SH" || request == "SS" || request == "TP";
  if (!breaks) ADD_FAILURE() << "a request this test does not read: " << line;
  return "";
}

std::string ManPage(const std::string& program) {
  return ScratchDir::Slurp(std::string(kManDir) + "/" + program + ".1");
}

// The source lines of a page's section, without its heading.
std::vector<std::string> SectionSource(const std::string& page, const std::string& section) {
  std::vector<std::string> lines;
  bool inside = false;
  for (const std::string& line : Split(page, '\n')) {
    if (line.rfind(".SH ", 0) == 0) {
      inside = line == ".SH " + section;
    } else if (inside) {
      lines.push_back(line);
    }
  }
  EXPECT_FALSE(lines.empty()) << "no section " << section;
  return lines;
}

// The output lines of a section: its source filled, broken where a request breaks it.
std::vector<std::string> SectionLines(const std::string& page, const std::string& section) {
  std::vector<std::string> lines(1);
  for (const std::string& source : SectionSource(page, section)) {
    bool breaks = false;
    std::string text = Rendered(source, breaks);
    if (breaks && !lines.back().empty()) lines.emplace_back();
    if (!text.empty()) lines.back() += (lines.back().empty() ? "" : " ") + text;
  }
  if (lines.back().empty()) lines.pop_back();
  return lines;
}

// The tags of a section's .TP paragraphs: the option lists of OPTIONS.
std::vector<std::string> Tags(const std::string& page, const std::string& section) {
  std::vector<std::string> tags;
  std::vector<std::string> source = SectionSource(page, section);
  for (size_t i = 0; i + 1 < source.size(); ++i) {
    bool breaks = false;
    if (source[i] == ".TP") tags.push_back(Rendered(source[i + 1], breaks));
  }
  return tags;
}

// How deep `word` leaves the brackets, from `depth`.
int DepthAfter(const std::string& word, int depth) {
  for (char c : word) depth += c == '[' ? 1 : c == ']' ? -1 : 0;
  return depth;
}

std::vector<std::string> Sequences(const std::vector<std::string>& words);

// The ways the bracketed part `group` ("[--name", "NAME]") may be written: one word
// ("[--name NAME]") where it is a plain optional part; nothing or each alternative where it
// holds alternatives ("[--help | --version]").
std::vector<std::string> GroupWays(std::vector<std::string> group) {
  std::string whole = Joined(group, " ");
  group.front().erase(0, 1);
  group.back().pop_back();
  std::vector<std::string> inner = Words(Joined(group, " "));
  int depth = 0;
  bool alternatives = false;
  for (const std::string& word : inner) {
    alternatives = alternatives || (word == "|" && depth == 0);
    depth = DepthAfter(word, depth);
  }
  if (!alternatives) return {whole};
  std::vector<std::string> ways = {""};
  for (const std::string& way : Sequences(inner)) ways.push_back(way);
  return ways;
}

// Every word sequence that `words` stands for: alternatives split at a lone "|" outside
// brackets, each expanded through its bracketed parts.
std::vector<std::string> Sequences(const std::vector<std::string>& words) {
  std::vector<std::string> all;
  std::vector<std::string> done = {""};
  for (size_t i = 0; i <= words.size(); ++i) {
    if (i == words.size() || words[i] == "|") {
      all.insert(all.end(), done.begin(), done.end());
      done = {""};
      continue;
    }
    std::vector<std::string> ways = {words[i]};
    if (words[i][0] == '[') {
      std::vector<std::string> group;
      for (int depth = 0; i < words.size(); ++i) {
        group.push_back(words[i]);
        if ((depth = DepthAfter(words[i], depth)) == 0) break;
      }
      EXPECT_LT(i, words.size()) << "a bracket that is not closed: " << Joined(words, " ");
      ways = GroupWays(group);
    }
    std::vector<std::string> longer;
    for (const std::string& head : done) {
      for (const std::string& way : ways) longer.push_back(Joined({head, way}, " "));
    }
    done = longer;
  }
  return all;
}

// The forms of `lines`, usage or synopsis lines that each begin with the program's name, as
// "PROGRAM word word ...", in their order.
std::vector<std::string> Forms(const std::string& program, const std::vector<std::string>& lines) {
  std::vector<std::string> forms;
  for (const std::string& line : lines) {
    std::vector<std::string> words = Words(line);
    if (words.empty() || words.front() != program) {
      ADD_FAILURE() << "a usage line that does not begin with " << program << ": " << line;
      continue;
    }
    words.erase(words.begin());
    for (const std::string& sequence : Sequences(words)) forms.push_back(Joined({program, sequence}, " "));
  }
  return forms;
}

// The usage lines at the head of a help: "usage: " and the indented lines after it.
std::vector<std::string> HelpUsage(const std::string& help) {
  std::vector<std::string> lines = Split(help, '\n');
  EXPECT_EQ(lines.front().rfind(kUsageLead, 0), 0u) << help;
  std::vector<std::string> usage = {lines.front().substr(std::strlen(kUsageLead))};
  for (size_t i = 1; i < lines.size() && lines[i].rfind(' ', 0) == 0; ++i) usage.push_back(lines[i]);
  return usage;
}

// The names of an option as a list gives them ("-o FILE, --output=FILE": -o and --output).
std::set<std::string> Spellings(const std::string& entry) {
  std::set<std::string> names;
  for (std::string word : Words(entry)) {
    if (word.back() == ',') word.pop_back();
    if (word.size() > 1 && word[0] == '-' && word != "--") names.insert(word.substr(0, word.find('=')));
  }
  return names;
}

// The options that forms name.
std::set<std::string> OptionsOf(const std::vector<std::string>& forms) {
  std::set<std::string> options;
  for (const std::string& form : forms) {
    std::string plain;
    for (char c : form) plain += c == '[' || c == ']' ? ' ' : c;
    options.merge(Spellings(plain));
  }
  return options;
}

// The entries of a help's list of options: its lines that begin "  -", up to the description.
std::vector<std::string> HelpEntries(const std::string& help) {
  std::vector<std::string> entries;
  for (const std::string& line : Split(help, '\n')) {
    if (line.rfind("  -", 0) == 0) entries.push_back(line.substr(2, line.find("  ", 2) - 2));
  }
  return entries;
}

// Each entry of a list names an option of the forms, and each option of the forms has an entry.
void ExpectListOfTheForms(const std::vector<std::string>& entries, const std::vector<std::string>& forms,
                          const std::string& list) {
  std::set<std::string> options = OptionsOf(forms);
  std::set<std::string> listed;
  for (const std::string& entry : entries) {
    std::set<std::string> names = Spellings(entry);
    bool inForms = false;
    for (const std::string& name : names) inForms = inForms || options.count(name) != 0;
    EXPECT_TRUE(inForms) << list << " has " << entry << ", which the synopsis does not name";
    listed.merge(names);
  }
  for (const std::string& option : options) {
    EXPECT_EQ(listed.count(option), 1u) << option << " is in the synopsis but not in " << list;
  }
}

}  // namespace

TEST(Usage, TheUsageLinesOfHelpAndRefusalAreTheManPageSynopsis) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    const std::string page = ManPage(program.name);
    const std::vector<std::string> synopsis = Forms(program.name, SectionLines(page, "SYNOPSIS"));
    ScratchDir dir;
    RunResult help = RunProgram(program.binary, dir.path(), {.args = {"--help"}});
    ASSERT_EQ(help.status, 0) << help.err;
    EXPECT_EQ(Forms(program.name, HelpUsage(help.out)), synopsis) << "--help's usage lines";

    RunResult refused = RunProgram(program.binary, dir.path(), {.args = {"--no-such-option"}});
    EXPECT_EQ(refused.status, 64);
    std::vector<std::string> lines = Split(refused.err, '\n');
    const std::string refusal = std::string(program.name) + ": unknown option '--no-such-option'";
    if (program.refusalShowsUsage) {
      ASSERT_EQ(lines.size(), 3u) << refused.err;
      EXPECT_EQ(lines[0], refusal);
      ASSERT_EQ(lines[1].rfind(kUsageLead, 0), 0u) << refused.err;
      EXPECT_EQ(Forms(program.name, {lines[1].substr(std::strlen(kUsageLead))}), synopsis)
          << "the usage line after a refusal";
    } else {
      EXPECT_EQ(refused.err, refusal + "; see " + program.name + " --help\n");
    }

    if (!program.listsOptions) continue;
    ExpectListOfTheForms(HelpEntries(help.out), synopsis, "--help's list of options");
    ExpectListOfTheForms(Tags(page, "OPTIONS"), synopsis, "the man page's OPTIONS");
  }
}

TEST(Usage, EveryHelpStartsTheDescriptionsOfItsOptionsInOneColumn) {
  for (const Program& program : kPrograms) {
    if (!program.listsOptions) continue;
    SCOPED_TRACE(program.name);
    ScratchDir dir;
    std::vector<std::string> lines = Split(RunProgram(program.binary, dir.path(), {.args = {"--help"}}).out, '\n');
    size_t first = 0;
    while (first < lines.size() && lines[first].rfind("  -", 0) != 0) ++first;
    ASSERT_LT(first, lines.size()) << "no list of options";
    size_t column = std::string::npos;
    for (size_t i = first; i < lines.size() && !lines[i].empty(); ++i) {
      const std::string& line = lines[i];
      size_t gap = line.rfind("  -", 0) == 0 ? line.find("  ", 2) : 0;
      // An option too long for the column stands alone, its description on the next line.
      if (gap == std::string::npos) continue;
      size_t description = line.find_first_not_of(' ', gap);
      if (column == std::string::npos) column = description;
      EXPECT_EQ(description, column) << line;
    }
  }
}

TEST(Usage, EveryManPageNamesTheOtherProgramsUnderSeeAlso) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.name);
    std::string seeAlso = Joined(SectionLines(ManPage(program.name), "SEE ALSO"), " ");
    for (const Program& other : kPrograms) {
      if (&other == &program) continue;
      EXPECT_NE(seeAlso.find(std::string(other.name) + "(1)"), std::string::npos) << other.name << ": " << seeAlso;
    }
  }
}
