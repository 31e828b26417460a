/*
 * Turns a command registry into text: a roff man page and completion scripts for bash, zsh and
 * fish. The four generators start with CheckNames and hand back its error instead of text, and the
 * code after that relies on it by writing names into the scripts unquoted. The script generators
 * draw on the same helpers for their tables, so a parameter is looked up under the same
 * "group/name/key" pattern in the three shells. Descriptions are free text and pass through an
 * escaping or quoting helper suited to the target. No state outlives a call; the lists the helpers
 * build point into the registry, which must stay unchanged meanwhile.
 */
#include "docgen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <vector>

#include "base/version.h"
#include "commands/live_ids.h"

namespace vorn::docgen {

namespace {


/// One line of the EXAMPLES section; the words are checked against the registry.
struct Example {
  // Heading printed above the example; when empty, the example follows the one before it without a
  // heading of its own.
  std::string_view What;
  std::vector<std::string> Words;  ///< after "vorn"; empty opens the shell
};

// The page prints these in this order, so an entry with an empty heading must stand right after
// the one it continues, as the login example does after the one that sets the URL. The words have
// to pass checkExamples, placeholders such as id=UUID included, or no page is made.
std::vector<Example> examples() {
  return {
      {"Open the interactive shell:", {}},
      {"Point the profile in use at the provider's API, then sign in:",
       {"set", "url=https://api.provider.test"}},
      {"", {"login", "email=ada@example.com", "password=secret"}},
      {"List the running virtual machines:", {"vm", "list", "state=Running"}},
      {"Show one virtual machine as JSON, whatever the profile's default format:",
       {"vm", "get", "id=UUID", "format=json"}},
      {"Create a virtual machine:",
       {"vm", "create", "name=web-1", "region_id=REGION", "plan_id=PLAN", "template_id=TEMPLATE"}},
      {"Export the invoices as CSV:", {"billing", "invoices", "format=csv"}},
      {"Make JSON the default format and switch to the profile named work:",
       {"set", "output=json", "profile=work"}},
  };
}

// Words are joined with single blanks and no quoting, so an example word that a shell would need
// quoted is shown without its quotes. With no words the result is plain "vorn".
std::string joinWords(const std::vector<std::string>& words) {
  std::string line = "vorn";
  for (const auto& w : words) line += " " + w;
  return line;
}

/// Each example must name a real command with the parameters it takes, its required ones
/// included, so the page cannot drift from the program.
Status checkExamples(const Registry& registry, const std::vector<Example>& list) {
  for (const auto& example : list) {
    // An example without words opens the shell and names no command, so there is nothing to
    // resolve.
    if (example.Words.empty()) continue;
    auto resolved = Resolve(registry, example.Words);
    if (!resolved) return Fail("example names no command: " + joinWords(example.Words));
    std::vector<std::string> paramWords(resolved->ParamWords.begin(), resolved->ParamWords.end());
    // The two checks run in this order, and the second is skipped when the first fails, so the
    // error passed on is that of the first check that failed. The words are parsed into parameters
    // after their form has been accepted.
    Status ok = CheckParamWords(*resolved->Command, paramWords);
    if (ok) ok = ValidateParams(*resolved->Command, ParseArgs(paramWords));
    if (!ok) {
      // The example's own words are put in front of the error, so a failed run shows which entry
      // to correct.
      return Wrap("example " + joinWords(example.Words), ok.error());
    }
  }
  return {};
}

// Accepts ASCII letters, digits, underscore, dash and dot, so the word can stand unquoted in a
// script of any of the three shells. A leading dash is refused because the word would read as an
// option: "plan_id" and "web-1" pass, while "-x", "a b" and the empty word fail.
bool plainWord(std::string_view word) {
  if (word.empty() || word.front() == '-') return false;
  for (char c : word) {
    // The ranges are spelled out so that the answer does not depend on the locale, as it could
    // with isalnum.
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

/// A group's nameless command (if any) and its named commands, in the registry's order.
struct GroupCommands {
  // Null when the group has named commands alone. Not owned, like the pointers in the list below.
  const Command* Nameless = nullptr;
  std::vector<const Command*> Named;
};

// Splits a group by whether a command's name is empty. There is room for one nameless command; if
// a group held several, the last would be kept.
GroupCommands groupCommands(const Registry& registry, std::string_view group) {
  GroupCommands result;
  for (const Command* cmd : registry.Commands(group)) {
    if (cmd->Name.empty()) {
      result.Nameless = cmd;
    } else {
      result.Named.push_back(cmd);
    }
  }
  return result;
}

/// "group" for a nameless command, "group name" for the others.
std::string commandWords(const Command& cmd) {
  std::string words(cmd.Group);
  if (!cmd.Name.empty()) (words += ' ') += cmd.Name;
  return words;
}

/// The scripts' case pattern of a command's parameter: "group/name/key".
std::string paramPattern(std::string_view group, std::string_view name, std::string_view key) {
  // A nameless command leaves the middle part empty: group "set" and key "output" give
  // "set//output". The scripts build the same double slash from an empty name, so the part must
  // not be dropped.
  std::string pattern(group);
  ((((pattern += '/') += name) += '/') += key);
  return pattern;
}

/// Control characters and line breaks would split a generated line; they become blanks.
std::string oneLine(std::string_view text) {
  std::string out;
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, count as
  // less than 0x20 and be turned into a blank.
  for (char c : text) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
  return out;
}

// ---- roff ------------------------------------------------------------------------------

/// Decodes one UTF-8 sequence at `i`; returns U+FFFD and advances one byte on invalid input.
uint32_t nextCodePoint(std::string_view s, size_t& i) {
  // Bytes are read as unsigned so that the range checks and shifts below work on 0 to 255. The
  // caller must pass an index inside the text.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b = byte(i);
  // Stays 0 for a byte that cannot start a sequence of two or more bytes: a continuation byte,
  // 0xC0, 0xC1 or anything above 0xF4. ASCII ends up here too, so the caller must handle ASCII
  // itself.
  size_t len = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
  }
  // The second test catches a sequence cut off by the end of the text before its missing bytes are
  // read.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three and
  // 0x07 for four. For C3 A9 the lead gives 3, and the loop makes (3 << 6) | 0x29, which is 0xE9.
  uint32_t cp = b & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Moving on by one byte, not by the expected length, lets the byte that broke the sequence
      // be read again by itself, so an ASCII letter after a stray lead byte is kept.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms use more bytes than the value needs, such as E0 80 80 for 0. Two-byte ones need
  // no test here, because the lead bytes 0xC0 and 0xC1 were refused above.
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
  // Surrogates and values above U+10FFFF are not characters, so they are replaced as well.
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

/// Text with `backquoted` runs set in bold, the way the page marks what is typed.
std::string prose(std::string_view text) {
  std::string out;
  bool bold = false;
  size_t start = 0;
  // The loop runs one step past the end so that the piece after the last backquote is written by
  // the same code. The text "until `exit` ends" becomes "until \fBexit\fR ends".
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '`') continue;
    // Pieces are escaped one at a time, before the font changes are added; escaping the finished
    // text would turn the backslash of \fB into a printed one.
    out += RoffEscape(text.substr(start, i - start));
    if (i < text.size()) {
      out += bold ? "\\fR" : "\\fB";
      bold = !bold;
    }
    start = i + 1;
  }
  // An unpaired backquote leaves bold on, and it would run into the text that follows on the page.
  if (bold) out += "\\fR";
  return out;
}

// Writes one output line. The text must already be escaped and hold no line break; RoffEscape sees
// to the second by turning breaks into blanks.
void roff(std::ostream& out, std::string_view escaped) { out << RoffLine(escaped) << '\n'; }

// The text is plain and may hold backquoted runs; prose escapes it, so callers must not do so
// beforehand.
void paragraph(std::ostream& out, std::string_view text) {
  out << ".PP\n";
  roff(out, prose(text));
}

/// A tagged paragraph: the tag in bold, then the body.
void tagged(std::ostream& out, std::string_view tag, std::string_view body) {
  out << ".TP\n";
  // The .TP request takes the next output line as its tag, so the tag has to be exactly one line.
  // It is escaped without prose, so a backquote in it would be printed.
  roff(out, "\\fB" + RoffEscape(tag) + "\\fR");
  roff(out, prose(body));
}

// Writes a command as a tagged paragraph, followed by an indented block with its parameters, if it
// has any.
void commandEntry(std::ostream& out, const Command& cmd) {
  tagged(out, commandWords(cmd), oneLine(cmd.Desc));
  if (cmd.Params.empty()) return;
  // One line per parameter, right under the description, descriptions aligned.
  size_t width = 0;
  // The widest "name=value" sets the column for the command's parameters. With "name" as the
  // longest key that is 4 + 6 = 10, and the two added below for the gap make the request ".TP
  // 12n".
  for (const Param& p : cmd.Params) width = std::max(width, p.Name.size() + std::string("=value").size());
  // The indent and the zero paragraph spacing last until they are undone, so the requests at the
  // end of this function must match these.
  out << ".RS\n.PD 0\n";
  for (const Param& p : cmd.Params) {
    out << ".TP " << width + 2 << "n\n";
    roff(out, "\\fB" + RoffEscape(p.Name) + "=\\fIvalue\\fR");
    std::string desc = oneLine(p.Desc);
    // The values, unless the description already names them all.
    const bool named = std::all_of(p.Choices.begin(), p.Choices.end(),
                                   [&](const Choice& c) { return desc.find(c.Value) != std::string::npos; });
    // A parameter without choices counts as named, since a test over an empty list is true, and
    // gets no list. If even one value is absent from the description, the full list is added:
    // "Output format" with json and csv becomes "Output format. Values: json, csv."
    if (!named) {
      desc += desc.empty() ? "Values: " : ". Values: ";
      for (size_t i = 0; i < p.Choices.size(); ++i) (desc += i ? ", " : "") += p.Choices[i].Value;
      desc += ".";
    }
    // The mark is already roff, so it is put in front after the description has been escaped.
    // Backquotes in a parameter's description are printed as they stand, unlike those in a
    // command's description, which goes through prose.
    roff(out, (p.Required ? "\\fI(required)\\fR " : "") + RoffEscape(desc));
  }
  // Restores the default spacing first and then ends the indent, so the next command starts at the
  // normal margin.
  out << ".PD\n.RE\n";
}

// ---- shell quoting ---------------------------------------------------------------------

/// A POSIX single-quoted word (bash and zsh).
std::string shQuote(std::string_view text) {
  std::string out = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens the word again: it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

/// A fish single-quoted word: only backslash and the quote are special inside.
std::string fishQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    // Here the quote stays open and a backslash goes in front: it's becomes 'it\'s'.
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

/// zsh's _describe reads "name:description"; a colon in the name would need escaping, but
/// names are plain words.
std::string describeItem(std::string_view name, std::string_view desc) {
  std::string item(name);
  // Without a description the item is the bare name, with no trailing colon. Colons in the
  // description do no harm, as the first one is the separator.
  if (!desc.empty()) {
    item += ':';
    item += oneLine(desc);
  }
  return shQuote(item);
}

/// Every command that has parameters, as (group, name) pairs, in help order.
std::vector<const Command*> commandsWithParams(const Registry& registry) {
  std::vector<const Command*> result;
  for (const auto& group : registry.Groups()) {
    for (const Command* cmd : registry.Commands(group)) {
      // Commands without parameters are left out; for them the scripts' lookup finds no entry and
      // offers no keys.
      if (!cmd->Params.empty()) result.push_back(cmd);
    }
  }
  return result;
}

// A group has no description of its own, so that of its nameless command stands in; a group
// without one gets an empty text.
std::string groupDesc(const GroupCommands& gc) { return gc.Nameless ? oneLine(gc.Nameless->Desc) : ""; }

/// A parameter whose values form a fixed set, completed after its "key=": the scripts' case
/// pattern ("group/name/key") and the parameter.
struct ValueSet {
  std::string Pattern;
  // Not owned: points at a parameter of the registry or at kFormatParam.
  const Param* Values;
};

/// Every parameter with choices, then the output format, which every command takes.
std::vector<ValueSet> valueSets(const Registry& registry) {
  std::vector<ValueSet> sets;
  for (const auto& group : registry.Groups()) {
    for (const Command* cmd : registry.Commands(group)) {
      for (const Param& p : cmd->Params) {
        if (!p.Choices.empty()) sets.push_back({paramPattern(cmd->Group, cmd->Name, p.Name), &p});
      }
    }
  }
  // A shell's case takes the first pattern that matches, so this wildcard entry has to come last.
  // Placed earlier, it would hide the values of a command that has a format parameter of its own.
  sets.push_back({paramPattern("*", "*", kFormatParam.Name), &kFormatParam});
  return sets;
}

/// "group/name/key" of every parameter whose values the program lists live, as the scripts'
/// case patterns match them; the hidden word decides the same from the same table.
std::vector<std::string> liveIdKeys(const Registry& registry) {
  std::vector<std::string> keys;
  for (const auto& group : registry.Groups()) {
    for (const Command* cmd : registry.Commands(group)) {
      for (const Param& p : cmd->Params) {
        // These are the words the generated scripts pass to vorn after its name. Asking the
        // program's own parser about them means the scripts request live values just where the
        // program accepts the request.
        const std::vector<std::string> words = {std::string(kLiveIdsWord), std::string(cmd->Group),
                                                std::string(cmd->Name), std::string(p.Name)};
        if (ParseLiveIdsRequest(registry, words)) keys.push_back(paramPattern(cmd->Group, cmd->Name, p.Name));
      }
    }
  }
  return keys;
}

}  // namespace

// Makes plain text safe to print as roff: a backslash becomes \e, a dash \-, a control character a
// blank and a character outside ASCII its \[uXXXX] name. For example "café -v" becomes
// "caf\[u00E9] \-v". It must be applied once, and not to text that already holds font changes.
std::string RoffEscape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // The longest result, "\[u10FFFF]", is 10 characters and the closing null, so 16 bytes are
      // enough.
      char buf[16];
      // The call moves the index past the sequence itself, which is why this branch skips the
      // increment below. Invalid bytes come out as \[uFFFD].
      std::snprintf(buf, sizeof buf, "\\[u%04X]", nextCodePoint(text, i));
      out += buf;
      continue;
    }
    ++i;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      // A bare dash may be set as a typographic hyphen, which would not work when an option or a
      // key is copied from the page.
      out += "\\-";
    } else if (c < 0x20 || c == 0x7f) {
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A dot or a quote at the start of a line makes roff read it as a request, and a leading blank
// forces a line break. The zero-width \& in front prevents both: ".vorn" becomes "\&.vorn". It
// works on the finished line, since the first character is known only then.
std::string RoffLine(std::string_view escaped) {
  if (!escaped.empty() && (escaped.front() == '.' || escaped.front() == '\'' || escaped.front() == ' ')) {
    return "\\&" + std::string(escaped);
  }
  return std::string(escaped);
}

// Stops at the first word that is not plain and names it in the error. Descriptions are not looked
// at, because they are escaped or quoted where they are written.
Status CheckNames(const Registry& registry) {
  for (const auto& group : registry.Groups()) {
    if (!plainWord(group)) return Fail("group name is not a plain word: " + group);
    for (const Command* cmd : registry.Commands(group)) {
      // An empty command name is legal and marks the nameless command; group names, keys and
      // values have no such exception.
      if (!cmd->Name.empty() && !plainWord(cmd->Name)) {
        return Fail("command name is not a plain word: " + commandWords(*cmd));
      }
      for (const Param& p : cmd->Params) {
        if (!plainWord(p.Name)) return Fail("parameter name is not a plain word: " + std::string(p.Name));
        for (const Choice& c : p.Choices) {
          if (!plainWord(c.Value)) {
            return Fail("value of " + std::string(p.Name) + " is not a plain word: " + std::string(c.Value));
          }
        }
      }
    }
  }
  return {};
}

Result<std::string> ManPage(const Registry& registry) {
  if (auto ok = CheckNames(registry); !ok) return std::unexpected(ok.error());
  const auto exampleList = examples();
  // The examples are checked before anything is built, so an outdated one yields an error and no
  // partial page.
  if (auto ok = checkExamples(registry, exampleList); !ok) return std::unexpected(ok.error());

  std::ostringstream out;
  out << ".\\\" Written by vorn-docgen from the command registry; change the registry or the\n"
         ".\\\" generator, not this file.\n";
  // The date field is left empty, so the page changes with the registry, the text or the version
  // and not with the day it is built.
  out << ".TH VORN 1 \"\" \"vorn " << RoffEscape(kVersion) << "\" \"User Commands\"\n";
  // Command and parameter names must stay whole to be copied back as typed.
  out << ".nh\n.ad l\n";

  out << ".SH NAME\n";
  // The escaped dash between name and description is written as roff by hand; the description
  // after it is plain text and so goes through RoffEscape.
  roff(out, "vorn \\- " + RoffEscape("command-line client for a cloud-hosting provider's customer API"));

  out << ".SH SYNOPSIS\n";
  roff(out, "\\fBvorn\\fR");
  out << ".br\n";
  // Ready-made roff: literal parts are bold, parts to be replaced are italic, and the brackets and
  // dots are in the normal font. The .br requests keep the forms of the synopsis on separate
  // lines, which roff would otherwise join.
  roff(out, "\\fBvorn\\fR \\fIgroup\\fR [\\fIcommand\\fR] [\\fIkey\\fB=\\fIvalue\\fR ...]");
  out << ".br\n";
  roff(out, "\\fBvorn help\\fR | \\fB\\-\\-help\\fR | \\fB\\-h\\fR");
  out << ".br\n";
  roff(out, "\\fBvorn version\\fR | \\fB\\-\\-version\\fR | \\fB\\-v\\fR");

  out << ".SH DESCRIPTION\n";
  paragraph(out,
            "vorn manages an account at a cloud-hosting provider through the provider's customer "
            "API: virtual machines, regions, plans, templates, networks, volumes, snapshots, "
            "backups, Kubernetes clusters, SSH keys, IP addresses, notifications, billing data and "
            "support tickets.");
  paragraph(out,
            "Started with arguments, vorn runs one command and exits. Started without any, it opens "
            "an interactive shell with line editing, a history and Tab completion, and runs one "
            "command per line until `exit`, `quit` or end of input (Ctrl-D); `clear` clears the "
            "screen.");
  paragraph(out,
            "A command is a group word, followed by a command name unless the group has a single "
            "nameless command (such as `set`), then parameters as `key=value` words. A value may be "
            "empty or hold further equals signs. Parameters take no dashes: `format=json`, not "
            "`-o json` or `--format=json`. A word without an equals sign is refused and nothing "
            "is sent: it is most often the rest of a value that needed quotes. A key the command "
            "does not take is refused too, naming the nearest key it takes; only `vm create` and "
            "`ticket create` send other keys on to the API, unless the key starts with `-` or looks "
            "like a slip of one of their own keys that was not given. When a required parameter "
            "is missing, vorn names it and shows the command's usage. A misspelt command is "
            "answered with the nearest one, and a group word alone with the group's commands.");
  paragraph(out,
            "In the interactive shell a line is split into words as a POSIX shell splits it: blanks "
            "separate words, and quotes keep a value with blanks in one word, as in "
            "`subject=\"Server down\"` or `subject='Server down'`. Single quotes keep everything "
            "inside as it is; a backslash keeps the next character as it is, but inside double "
            "quotes only before a double quote, a backslash, a dollar sign or a backquote. The quotes "
            "themselves are removed. A line whose quote is not closed is refused. On the command "
            "line, your own shell does this splitting.");
  paragraph(out,
            "On the command line the parameter `format=`name chooses the output format for that "
            "command alone (see OUTPUT FORMATS). `help`, `-h` or `--help` alone print the overview "
            "of all commands. `-h` or `--help` after a command print its description and usage "
            "and run nothing; after a group word, the group's commands. `version`, `--version` "
            "and `-v` as the first word print the version.");

  out << ".SH COMMANDS\n";
  paragraph(out,
            "The commands by group, as `vorn help` lists them, each with its parameters. Parameters "
            "marked (required) must be given.");
  // Groups and commands appear in the registry's order; a nameless command is listed under the
  // group word alone.
  for (const auto& group : registry.Groups()) {
    out << ".SS \"" << RoffEscape(group) << "\"\n";
    for (const Command* cmd : registry.Commands(group)) commandEntry(out, *cmd);
  }

  out << ".SH \"OUTPUT FORMATS\"\n";
  paragraph(out,
            "`vorn set output=`name makes a format the default of the profile in use; `format=`name "
            "on the command line overrides it for one command. Any other name gives a table. "
            "Colour is used only when standard output is a terminal.");
  // The formats come from the same parameter that feeds the completion scripts, so a format added
  // there shows up in both.
  for (const auto& f : kFormatParam.Choices) tagged(out, f.Value, f.Desc);

  out << ".SH FILES\n";
  tagged(out, "~/.vorn/config",
         "JSON with the named profiles (API URL, token, default output format) and the profile in "
         "use. Written only by `login`, `logout` and `set`, with mode 0600 in a directory of mode "
         "0700.");
  tagged(out, "~/.vorn/history",
         "The interactive shell's history, one line per entry, mode 0600. Lines holding a "
         "`password=` word (in any case) are never recorded.");
  paragraph(out,
            "Neither file, nor `~/.vorn`, is used when another user owns it (root aside) or group or "
            "others may change it: the error names the file and the fix (`chmod go-w` ...). A save "
            "never leaves a file holding a token readable by others or changeable by group or others.");

  out << ".SH ENVIRONMENT\n";
  tagged(out, "HOME", "The directory that holds `.vorn/`.");

  out << ".SH \"EXIT STATUS\"\n";
  tagged(out, "0", "The command succeeded, the version was printed, or the shell ended normally.");
  tagged(out, "1",
         "The configuration could not be loaded, the command is unknown, a required parameter is "
         "missing or a word is not a parameter, the command failed, or the shell failed.");
  tagged(out, "130",
         "Ctrl-C ended the command (in the interactive shell, Ctrl-C cancels the running command's "
         "request and the shell goes on).");

  out << ".SH NOTES\n";
  paragraph(out,
            "`login` takes the password as a parameter. Given on the command line, it is visible to "
            "other local users while vorn runs and stays in your own shell's history; typed in vorn's "
            "interactive shell, it is neither.");

  out << ".SH EXAMPLES\n";
  for (const auto& example : exampleList) {
    // An empty heading starts no new paragraph, which puts the login example directly below the
    // one that sets the URL.
    if (!example.What.empty()) paragraph(out, example.What);
    out << ".RS 4\n";
    roff(out, "\\fB" + RoffEscape(joinWords(example.Words)) + "\\fR");
    out << ".RE\n";
  }
  return out.str();
}

// Builds the script as shell functions that hold the registry's tables as case statements,
// followed by the function that picks among them. The tables need nothing from vorn at completion
// time; the live ids are the exception.
Result<std::string> BashCompletion(const Registry& registry) {
  if (auto ok = CheckNames(registry); !ok) return std::unexpected(ok.error());
  std::ostringstream out;
  out << "# bash completion for vorn                                  -*- shell-script -*-\n"
         "# Written by vorn-docgen from the command registry.\n\n";

  // Helpers fill the caller's local array `reply`.
  out << "_vorn_commands() {\n  case $1 in\n";
  for (const auto& group : registry.Groups()) {
    auto gc = groupCommands(registry, group);
    // A group with nothing but a nameless command needs no branch: the default one already gives
    // an empty reply. The zsh and fish scripts leave such groups out too.
    if (gc.Named.empty()) continue;
    out << "    " << group << ") reply=(";
    for (size_t i = 0; i < gc.Named.size(); ++i) out << (i ? " " : "") << gc.Named[i]->Name;
    out << ") ;;\n";
  }
  out << "    *) reply=() ;;\n  esac\n}\n\n";

  out << "# The keys each command takes, the only ones vorn accepts besides format=, which every\n"
         "# command takes and whose values are completed but whose name is not offered.\n"
         "_vorn_params() {\n  case $1/$2 in\n";
  // Keys are written with their equals sign, as in "set/) reply=(url= output=) ;;". The nameless
  // command's pattern ends in the slash and matches when the script passes an empty name.
  for (const Command* cmd : commandsWithParams(registry)) {
    out << "    " << cmd->Group << "/" << cmd->Name << ") reply=(";
    for (size_t i = 0; i < cmd->Params.size(); ++i) out << (i ? " " : "") << cmd->Params[i].Name << "=";
    out << ") ;;\n";
  }
  out << "    *) reply=() ;;\n  esac\n}\n\n";

  out << "_vorn_values() {\n  case $1/$2/$3 in\n";
  // The patterns are written unquoted so that the stars of the format entry work as wildcards.
  for (const auto& set : valueSets(registry)) {
    out << "    " << set.Pattern << ") reply=(";
    for (size_t i = 0; i < set.Values->Choices.size(); ++i) out << (i ? " " : "") << set.Values->Choices[i].Value;
    out << ") ;;\n";
  }
  out << "    *) reply=() ;;\n  esac\n}\n\n";

  out << "# Parameters whose values are the account's resources, listed by vorn itself.\n"
         "_vorn_has_ids() {\n  case $1/$2/$3 in\n";
  for (const auto& key : liveIdKeys(registry)) out << "    " << key << ") return 0 ;;\n";
  out << "  esac\n  return 1\n}\n\n";

  // The program word as typed is run if it is a path to an executable file; otherwise vorn is
  // looked up in PATH. When timeout is installed the run is cut off after 3 seconds. The part of a
  // line before the tab is the id, and ids with other than plain characters are dropped, because
  // compgen -W later expands its word list as the shell would.
  out << "# The ids of the resources that the next vorn command could name; none when vorn is\n"
         "# signed out, the API does not answer in time or anything else fails.\n"
         "_vorn_live_ids() {\n"
         "  local prog=$1 line id\n"
         "  shift\n"
         "  [[ $prog == */* && -f $prog && -x $prog ]] || prog=vorn\n"
         "  local -a run=(command \"$prog\" "
      << kLiveIdsWord
      << " \"$@\")\n"
         "  type -P timeout >/dev/null && run=(timeout 3 \"$prog\" "
      << kLiveIdsWord
      << " \"$@\")\n"
         "  reply=()\n"
         "  while IFS= read -r line; do\n"
         "    id=${line%%$'\\t'*}\n"
         "    [[ $id =~ ^[A-Za-z0-9._-]+$ ]] && reply+=(\"$id\")\n"
         "  done < <(\"${run[@]}\" 2>/dev/null </dev/null)\n"
         "}\n\n";

  // For "vorn vm get " the split gives vorn, vm, get and an empty word: the last word is added
  // even when empty, whereas a run of blanks elsewhere adds none. A backslash escapes inside
  // double quotes but not inside single ones. In _vorn_not_given, the given word "id=5" starts
  // with the item "id=", so that item is left out.
  out << R"BASH(# The words of the line up to the cursor as vorn's shell splits them: blanks outside quotes
# end a word; quotes and backslashes stay in it. The last word is the one under the cursor
# ("" after a blank); `open` is set when the cursor stands inside quotes or after a backslash.
_vorn_split() {
  local line=$1 c quote= word= escaping= started=
  local -i i
  words=() open=
  for (( i = 0; i < ${#line}; i++ )); do
    c=${line:i:1}
    if [[ -n $escaping ]]; then
      escaping= word+=$c
    elif [[ -n $quote ]]; then
      word+=$c
      if [[ $c == "$quote" ]]; then
        quote=
      elif [[ $quote == '"' && $c == '\' ]]; then
        escaping=1
      fi
    elif [[ $c == [[:space:]] ]]; then
      [[ -n $started ]] && words+=("$word")
      word= started=
    else
      word+=$c started=1
      if [[ $c == '\' ]]; then
        escaping=1
      elif [[ $c == '"' || $c == "'" ]]; then
        quote=$c
      fi
    fi
  done
  words+=("$word")
  [[ -n $quote || -n $escaping ]] && open=1
  return 0
}

# Leaves out of reply the parameters that the given words already set.
_vorn_not_given() {
  local -a left=()
  local item word
  for item in "${reply[@]}"; do
    for word; do
      [[ $word == "$item"* ]] && continue 2
    done
    left+=("$item")
  done
  reply=("${left[@]}")
}

)BASH";

  // The word under the cursor has index cword, with vorn itself at 0. From index 3 on, the third
  // word is tested against the group's commands. If it is not one of them, as in "vorn set url=x
  // o", the name stays empty and the keys of the nameless command are used.
  out << "_vorn() {\n"
         "  # Words are taken from the line itself: COMP_WORDS splits at \"=\", which vorn's\n"
         "  # key=value words must keep. A word inside quotes is left as typed.\n"
         "  local IFS=$' \\t\\n' line=${COMP_LINE:0:COMP_POINT} open\n"
         "  local -a words reply=()\n"
         "  _vorn_split \"$line\"\n"
         "  [[ -z $open ]] || return 0\n"
         "  (( ${#words[@]} >= 2 )) || return 0\n"
         "  local cword=$(( ${#words[@]} - 1 )) cur=${words[-1]} group=${words[1]} name= c\n"
         "  if (( cword >= 3 )); then\n"
         "    name=${words[2]}\n"
         "    _vorn_commands \"$group\"\n"
         "    local known=\n"
         "    for c in \"${reply[@]}\"; do [[ $c == \"$name\" ]] && known=1; done\n"
         "    [[ -n $known ]] || name=\n"
         "  fi\n"
         "  if (( cword == 1 )); then\n"
         "    reply=(";
  for (size_t i = 0; i < registry.Groups().size(); ++i) out << (i ? " " : "") << registry.Groups()[i];
  // Values get "key=" in front so that compgen can compare them with the whole word: "format=js"
  // selects "format=json". If the equals sign is a word break, the part up to it is removed again
  // and "json" remains, since readline keeps what stands before the break. The commands are saved
  // before _vorn_params runs because both functions fill the same array. The slice given to
  // _vorn_not_given stops before the cursor's word, so that word cannot exclude itself.
  out << ")\n"
         "  elif [[ $cur == *=* ]]; then\n"
         "    if _vorn_has_ids \"$group\" \"$name\" \"${cur%%=*}\"; then\n"
         "      _vorn_live_ids \"$1\" \"$group\" \"$name\" \"${cur%%=*}\"\n"
         "    else\n"
         "      _vorn_values \"$group\" \"$name\" \"${cur%%=*}\"\n"
         "    fi\n"
         "    reply=(\"${reply[@]/#/${cur%%=*}=}\")\n"
         "  elif (( cword == 2 )); then\n"
         "    _vorn_commands \"$group\"\n"
         "    local -a commands=(\"${reply[@]}\")\n"
         "    _vorn_params \"$group\" \"\"\n"
         "    reply+=(\"${commands[@]}\")\n"
         "  else\n"
         "    _vorn_params \"$group\" \"$name\"\n"
         "    _vorn_not_given \"${words[@]:2:cword-2}\"\n"
         "  fi\n"
         "  COMPREPLY=($(compgen -W \"${reply[*]}\" -- \"$cur\"))\n"
         "  # Readline replaces only the text after the last word-break character.\n"
         "  if [[ $cur == *=* && $COMP_WORDBREAKS == *=* ]]; then\n"
         "    COMPREPLY=(\"${COMPREPLY[@]#\"${cur%=*}=\"}\")\n"
         "  fi\n"
         "  # A parameter name ends in \"=\": the value is typed right behind it.\n"
         "  for c in \"${COMPREPLY[@]}\"; do\n"
         "    [[ $c == *= ]] && { compopt -o nospace; break; }\n"
         "  done\n"
         "  return 0\n"
         "}\n\n"
         "complete -F _vorn vorn\n";
  return out.str();
}

// Has the same tables as the bash script, but the entries are quoted "name:description" items for
// _describe, which shows the descriptions beside the candidates.
Result<std::string> ZshCompletion(const Registry& registry) {
  if (auto ok = CheckNames(registry); !ok) return std::unexpected(ok.error());
  std::ostringstream out;
  out << "#compdef vorn\n"
         "# zsh completion for vorn, written by vorn-docgen from the command registry.\n\n";

  // Helpers fill the caller's local array `reply` with _describe items.
  out << "_vorn_commands() {\n  case $1 in\n";
  for (const auto& group : registry.Groups()) {
    auto gc = groupCommands(registry, group);
    if (gc.Named.empty()) continue;
    out << "    (" << group << ") reply=(";
    for (const Command* cmd : gc.Named) out << "\n      " << describeItem(cmd->Name, cmd->Desc);
    out << "\n    ) ;;\n";
  }
  out << "    (*) reply=() ;;\n  esac\n}\n\n";

  out << "# The keys each command takes, the only ones vorn accepts besides format=, which every\n"
         "# command takes and whose values are completed but whose name is not offered.\n"
         "_vorn_params() {\n  case $1/$2 in\n";
  for (const Command* cmd : commandsWithParams(registry)) {
    out << "    (" << cmd->Group << "/" << cmd->Name << ") reply=(";
    for (const Param& p : cmd->Params) {
      // The equals sign is part of the name, so an item reads "id=:(required) ..." and the first
      // colon still separates the two parts.
      out << "\n      " << describeItem(std::string(p.Name) + "=", (p.Required ? "(required) " : "") + std::string(p.Desc));
    }
    out << "\n    ) ;;\n";
  }
  out << "    (*) reply=() ;;\n  esac\n}\n\n";

  out << "_vorn_values() {\n  case $1/$2/$3 in\n";
  for (const auto& set : valueSets(registry)) {
    out << "    (" << set.Pattern << ") reply=(";
    for (const auto& v : set.Values->Choices) out << "\n      " << describeItem(v.Value, v.Desc);
    out << "\n    ) ;;\n";
  }
  out << "    (*) reply=() ;;\n  esac\n}\n\n";

  out << "# Parameters whose values are the account's resources, listed by vorn itself.\n"
         "_vorn_has_ids() {\n  case $1/$2/$3 in\n";
  for (const auto& key : liveIdKeys(registry)) out << "    (" << key << ") return 0 ;;\n";
  out << "  esac\n  return 1\n}\n\n";

  // Items carry descriptions here, so the part from the first colon on is cut before comparing:
  // "id=:(required) ..." is reduced to "id=", which the given word "id=5" starts with.
  out << "# Leaves out of reply the parameters that the given words already set.\n"
         "_vorn_not_given() {\n"
         "  local -a left\n"
         "  local item word\n"
         "  for item in $reply; do\n"
         "    for word in \"$@\"; do\n"
         "      [[ $word == ${item%%:*}* ]] && continue 2\n"
         "    done\n"
         "    left+=($item)\n"
         "  done\n"
         "  reply=($left)\n"
         "}\n\n";

  // A line "a1<TAB>web-1" becomes the item "a1:web-1", and with an empty name just "a1". Lines
  // without a tab are skipped. The test on the id also keeps colons out of it, which _describe
  // would take for the separator.
  out << "# _describe items \"id:name\" of the resources that the next vorn command could name; none\n"
         "# when vorn is signed out, the API does not answer in time or anything else fails.\n"
         "_vorn_live_ids() {\n"
         "  local prog=$1 line id\n"
         "  shift\n"
         "  [[ $prog == */* && -f $prog && -x $prog ]] || prog=vorn\n"
         "  local -a run\n"
         "  run=(command $prog "
      << kLiveIdsWord
      << " \"$@\")\n"
         "  (( $+commands[timeout] )) && run=(timeout 3 $prog "
      << kLiveIdsWord
      << " \"$@\")\n"
         "  reply=()\n"
         "  for line in \"${(@f)$(\"${run[@]}\" 2>/dev/null </dev/null)}\"; do\n"
         "    [[ $line == *$'\\t'* ]] || continue\n"
         "    id=${line%%$'\\t'*}\n"
         "    [[ $id =~ '^[A-Za-z0-9._-]+$' ]] || continue\n"
         "    line=${line#*$'\\t'}\n"
         "    reply+=(\"$id${line:+:$line}\")\n"
         "  done\n"
         "}\n\n";

  // Arrays count from 1 in zsh: vorn is word 1, the group word 2 and the command word 3, with
  // CURRENT the index of the word under the cursor. The positions are therefore one higher than in
  // the bash script.
  out << "_vorn() {\n"
         "  local -a reply groups commands\n"
         "  local group=$words[2] name= item known=\n"
         "  if (( CURRENT == 2 )); then\n"
         "    groups=(";
  for (const auto& group : registry.Groups()) {
    out << "\n      " << describeItem(group, groupDesc(groupCommands(registry, group)));
  }
  // Here compset takes "key=" off the word being matched, so values are offered bare and need no
  // prefix as they do in bash. The empty -S suffix stops zsh from adding a blank after "key=",
  // where the value follows. With the cursor on word 3, both the nameless command's keys and the
  // command names are offered, and success is returned if either list added a match.
  out << "\n    )\n"
         "    _describe -t groups 'vorn group' groups\n"
         "    return\n"
         "  fi\n"
         "  if (( CURRENT >= 4 )); then\n"
         "    name=$words[3]\n"
         "    _vorn_commands $group\n"
         "    for item in $reply; do [[ ${item%%:*} == \"$name\" ]] && known=1; done\n"
         "    [[ -n $known ]] || name=\n"
         "  fi\n"
         "  if [[ $PREFIX == *=* ]]; then\n"
         "    if _vorn_has_ids $group \"$name\" ${PREFIX%%=*}; then\n"
         "      _vorn_live_ids ${(Q)words[1]} $group \"$name\" ${PREFIX%%=*}\n"
         "    else\n"
         "      _vorn_values $group \"$name\" ${PREFIX%%=*}\n"
         "    fi\n"
         "    compset -P '*='\n"
         "    _describe -t values 'value' reply\n"
         "    return\n"
         "  fi\n"
         "  if (( CURRENT == 3 )); then\n"
         "    _vorn_commands $group\n"
         "    commands=($reply)\n"
         "    _vorn_params $group ''\n"
         "    local ret=1\n"
         "    (( $#reply )) && _describe -t parameters 'parameter' reply -S '' && ret=0\n"
         "    (( $#commands )) && _describe -t commands 'command' commands && ret=0\n"
         "    return $ret\n"
         "  fi\n"
         "  _vorn_params $group \"$name\"\n"
         "  _vorn_not_given ${words[3,CURRENT-1]}\n"
         "  _describe -t parameters 'parameter' reply -S ''\n"
         "}\n\n"
         "# Autoloaded from fpath the file is _vorn's body; sourced, it registers the function.\n"
         "if [[ $funcstack[1] == _vorn ]]; then\n"
         "  _vorn \"$@\"\n"
         "else\n"
         "  compdef _vorn vorn\n"
         "fi\n";
  return out.str();
}

// The fish helpers print their candidates rather than fill an array, so the main function can pipe
// them through string to filter them or add a prefix.
Result<std::string> FishCompletion(const Registry& registry) {
  if (auto ok = CheckNames(registry); !ok) return std::unexpected(ok.error());
  std::ostringstream out;
  out << "# fish completion for vorn, written by vorn-docgen from the command registry.\n\n";

  // Each helper prints candidates as "word<TAB>description" lines.
  out << "function __vorn_commands --argument-names group\n    switch $group\n";
  for (const auto& group : registry.Groups()) {
    auto gc = groupCommands(registry, group);
    if (gc.Named.empty()) continue;
    // One printf serves the whole list, because it repeats its format for each further pair of
    // arguments. A candidate must therefore supply exactly two, and an empty description still has
    // to be written as '' or the later pairs would shift.
    out << "        case " << group << "\n            printf '%s\\t%s\\n'";
    for (const Command* cmd : gc.Named) out << " \\\n                " << cmd->Name << " " << fishQuote(oneLine(cmd->Desc));
    out << "\n";
  }
  out << "    end\nend\n\n";

  out << "# The keys each command takes, the only ones vorn accepts besides format=, which every\n"
         "# command takes and whose values are completed but whose name is not offered.\n"
         "function __vorn_params --argument-names group name\n    switch $group/$name\n";
  for (const Command* cmd : commandsWithParams(registry)) {
    out << "        case " << cmd->Group << "/" << cmd->Name << "\n            printf '%s\\t%s\\n'";
    for (const Param& p : cmd->Params) {
      // The required mark is added before quoting, so it lies inside the quoted description and
      // shows up beside the key.
      out << " \\\n                " << p.Name << "= "
          << fishQuote((p.Required ? "(required) " : "") + oneLine(p.Desc));
    }
    out << "\n";
  }
  out << "    end\nend\n\n";

  out << "function __vorn_values --argument-names group name key\n    switch $group/$name/$key\n";
  for (const auto& set : valueSets(registry)) {
    // The pattern is quoted here because fish would otherwise expand the stars as file names; case
    // still treats them as wildcards when quoted.
    out << "        case " << fishQuote(set.Pattern) << "\n            printf '%s\\t%s\\n'";
    for (const auto& v : set.Values->Choices) out << " \\\n                " << v.Value << " " << fishQuote(v.Desc);
    out << "\n";
  }
  out << "    end\nend\n\n";

  out << "# Parameters whose values are the account's resources, listed by vorn itself.\n"
         "function __vorn_has_ids --argument-names group name key\n"
         "    switch $group/$name/$key\n"
         "        case";
  // The keys share a single case with one result, written one to a line with continuations.
  for (const auto& key : liveIdKeys(registry)) out << " \\\n            " << key;
  out << "\n"
         "            return 0\n"
         "    end\n"
         "    return 1\n"
         "end\n\n";

  // The program is chosen and limited in time as in the bash script. Its "id<TAB>name" lines
  // already have the form fish expects, so string match just drops lines without a plain id and a
  // tab.
  out << "# \"id<TAB>name\" lines of the resources that the next vorn command could name; none when\n"
         "# vorn is signed out, the API does not answer in time or anything else fails.\n"
         "function __vorn_live_ids --argument-names prog group name key\n"
         "    if not string match -q -- '*/*' $prog; or not test -f $prog -a -x $prog\n"
         "        set prog vorn\n"
         "    end\n"
         "    set -l run command $prog "
      << kLiveIdsWord
      << " $group $name $key\n"
         "    command -q timeout; and set run timeout 3 $prog "
      << kLiveIdsWord
      << " $group $name $key\n"
         "    $run 2>/dev/null </dev/null | string match -r -- '^[A-Za-z0-9._-]+\\t.*'\n"
         "end\n\n";

  // The words come from the tokens before the cursor, without the one being typed, so the count is
  // 1 while the group is typed and 2 at the next position. Lists count from 1, which makes the
  // group words[2].
  out << "function __vorn_complete\n"
         "    set -l words (commandline -opc)\n"
         "    set -l cur (commandline -ct)\n"
         "    set -l n (count $words)\n"
         "    if test $n -le 1\n"
         "        printf '%s\\t%s\\n'";
  for (const auto& group : registry.Groups()) {
    out << " \\\n            " << group << " " << fishQuote(groupDesc(groupCommands(registry, group)));
  }
  // The third word becomes the name only if the group has such a command. Values get "key=" in
  // front because fish compares candidates with the whole token. For "vorn vm get id=1 f" the
  // given keys are just "id=", so that line is dropped and the other keys of the command remain.
  // The final complete line turns off file names and keeps the candidates in the order printed.
  out << "\n"
         "        return\n"
         "    end\n"
         "    set -l group $words[2]\n"
         "    set -l name ''\n"
         "    if test $n -ge 3\n"
         "        and contains -- $words[3] (__vorn_commands $group | string replace -r '\\t.*' '')\n"
         "        set name $words[3]\n"
         "    end\n"
         "    if string match -q -- '*=*' $cur\n"
         "        set -l key (string split -m 1 = -- $cur)[1]\n"
         "        if __vorn_has_ids $group $name $key\n"
         "            __vorn_live_ids $words[1] $group $name $key | string replace -r '^' \"$key=\"\n"
         "        else\n"
         "            __vorn_values $group $name $key | string replace -r '^' \"$key=\"\n"
         "        end\n"
         "    else if test $n -eq 2\n"
         "        __vorn_params $group ''\n"
         "        __vorn_commands $group\n"
         "    else\n"
         "        # The parameters that no given word sets.\n"
         "        set -l given (string match -r -- '^[^=]*=' $words[3..-1])\n"
         "        for line in (__vorn_params $group $name)\n"
         "            contains -- (string replace -r '\\t.*' '' -- $line) $given; or printf '%s\\n' $line\n"
         "        end\n"
         "    end\n"
         "end\n\n"
         "complete -c vorn -f -k -a '(__vorn_complete)'\n";
  return out.str();
}

}  // namespace vorn::docgen
