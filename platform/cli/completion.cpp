/*
 * Produces shell completion scripts for a program and computes the candidates those scripts ask
 * for. Each script is a template filled in with the program name and the request command, and at
 * run time it calls the program back with the words typed so far. GetCompletions finds the
 * command, decides whether the last word is a flag value, a flag name or an argument, parses the
 * other words and gathers candidates. Parsing comes first because flags already set and arguments
 * already given decide what is still offered. The directive is a set of bits that the scripts
 * test.
 */
#include "platform/cli/completion.h"

#include <fmt/format.h>

#include <algorithm>

namespace cv::cli {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string Substitute(std::string_view tmpl, std::string_view program, bool descriptions) {
  std::string func;
  // Shell function names cannot hold every character a program name can, so each character that is
  // not a letter or digit becomes an underscore: my-tool gives my_tool.
  for (char c : program) func += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  std::string out(tmpl);
  auto replace = [&](std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // placeholder is not expanded again and the loop ends.
    for (size_t p = out.find(from); p != std::string::npos; p = out.find(from, p + to.size())) {
      out.replace(p, from.size(), to);
    }
  };
  replace("@FUNC@", func);
  replace("@PROG@", program);
  replace("@REQ@", descriptions ? kCompleteCmdName : kCompleteNoDescCmdName);
  return out;
}

// The script asks the program itself: `prog __complete <words before the
// cursor> <current word>` prints the candidates one per line ("value" or
// "value<TAB>description") and then ":<directive>". Words are passed as
// separate arguments; nothing typed is ever evaluated by the shell.
constexpr std::string_view kBash = R"BASH(# bash completion for @PROG@

# Rebuilds the words of the line up to the cursor, gluing back the parts that
# bash splits at '=' and ':'.
__@FUNC@_words() {
    words=()
    cword=0
    local i w j=-1 glue=0
    for ((i = 0; i <= COMP_CWORD && i < ${#COMP_WORDS[@]}; i++)); do
        w=${COMP_WORDS[i]}
        if ((i > 0)) && { [[ $w == [=:] ]] || ((glue)); }; then
            words[j]+=$w
        else
            words[++j]=$w
        fi
        glue=0
        [[ $w == [=:] ]] && glue=1
    done
    cword=$j
    if ((COMP_CWORD >= ${#COMP_WORDS[@]})); then
        words[++j]=""
        cword=$j
    fi
    cur=${words[cword]}
}

__@FUNC@_complete() {
    local cur cword
    local -a words
    __@FUNC@_words

    local out
    out=$("${words[0]}" @REQ@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    local -a lines
    mapfile -t lines <<<"$out"
    local last=${lines[${#lines[@]}-1]}
    COMPREPLY=()
    [[ $last =~ ^:([0-9]+)$ ]] || return 0
    local directive=${BASH_REMATCH[1]}
    unset 'lines[${#lines[@]}-1]'
    ((directive & 1)) && return 0

    # bash replaces only the text after the last '=' or ':' of the word.
    if [[ $cur == -*=* ]]; then
        cur=${cur#*=}
    fi
    local colon_prefix=""
    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
        colon_prefix=${cur%"${cur##*:}"}
    fi

    if ((directive & 8)); then
        local ext
        compopt -o filenames 2>/dev/null
        for ext in "${lines[@]}"; do
            ext=${ext%%$'\t'*}
            [[ -n $ext ]] || continue
            while IFS= read -r w; do COMPREPLY+=("$w"); done < <(compgen -f -X "!*.$ext" -- "$cur")
        done
        while IFS= read -r w; do COMPREPLY+=("$w"); done < <(compgen -d -- "$cur")
        return 0
    fi
    if ((directive & 16)); then
        compopt -o filenames 2>/dev/null
        while IFS= read -r w; do COMPREPLY+=("$w"); done < <(compgen -d -- "$cur")
        return 0
    fi

    local line value
    for line in "${lines[@]}"; do
        value=${line%%$'\t'*}
        [[ -n $value && $value == "$cur"* ]] || continue
        COMPREPLY+=("${value#"$colon_prefix"}")
    done
    ((directive & 2)) && compopt -o nospace 2>/dev/null
    ((directive & 32)) && compopt -o nosort 2>/dev/null
    if ((${#COMPREPLY[@]} == 0)) && ! ((directive & 4)); then
        compopt -o default 2>/dev/null
    else
        compopt +o default 2>/dev/null
    fi
    return 0
}

complete -o default -F __@FUNC@_complete @PROG@
)BASH";

// The words array counts from 1, so words[1] is the program. A colon inside a value is escaped
// because _describe takes a bare colon as the start of the description. For a word such as
// --output=js, compset moves the part up to the equals sign out of the word, since the candidates
// are bare values. The closing test runs the function when zsh autoloads the script and registers
// it when the script is sourced.
constexpr std::string_view kZsh = R"ZSH(#compdef @PROG@
# zsh completion for @PROG@

_@FUNC@() {
    local cur=${words[CURRENT]}
    local out
    out=$("${words[1]}" @REQ@ "${(@)words[2,CURRENT-1]}" "$cur" 2>/dev/null)
    local -a lines
    lines=("${(@f)out}")
    local last=${lines[-1]}
    [[ $last == :<-> ]] || return 1
    local -i directive=${last#:}
    lines=("${(@)lines[1,-2]}")
    (( directive & 1 )) && return 1

    local line
    if (( directive & 8 )); then
        local -a exts
        for line in $lines; do exts+=("${line%%$'\t'*}"); done
        _files -g "*.(${(j:|:)exts})"
        return
    fi
    if (( directive & 16 )); then
        _files -/
        return
    fi

    local -a completions
    local value desc
    if [[ $cur == -*=* ]]; then
        compset -P '*='
        cur=${cur#*=}
    fi
    for line in $lines; do
        value=${line%%$'\t'*}
        [[ -n $value ]] || continue
        desc=""
        [[ $line == *$'\t'* ]] && desc=${line#*$'\t'}
        value=${value//:/\\:}
        completions+=("${value}${desc:+:$desc}")
    done
    local -a opts
    (( directive & 2 )) && opts+=(-S '')
    if (( ${#completions} )); then
        if (( directive & 32 )); then
            _describe -V -t @FUNC@-completions 'completions' completions "${opts[@]}" && return 0
        else
            _describe -t @FUNC@-completions 'completions' completions "${opts[@]}" && return 0
        fi
    fi
    if (( ! (directive & 4) )); then
        _files
        return
    fi
    return 1
}

if [[ ${funcstack[1]} == _@FUNC@ ]]; then
    _@FUNC@ "$@"
else
    compdef _@FUNC@ @PROG@
fi
)ZSH";

// For a word such as --output=js the candidates are bare values while fish replaces the whole
// word, so --output= is put back in front of each line. The -f in the last command switches file
// completion off, which is why the function itself calls __fish_complete_path when nothing was
// found and the directive allows it.
constexpr std::string_view kFish = R"FISH(# fish completion for @PROG@

function __@FUNC@_complete
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -l prog $tokens[1]
    set -e tokens[1]
    set -l out ($prog @REQ@ $tokens $cur 2>/dev/null)
    set -l last $out[-1]
    string match -qr '^:[0-9]+$' -- $last; or return
    set -l directive (string sub -s 2 -- $last)
    set -e out[-1]
    test (math "bitand($directive, 1)") -ne 0; and return

    if test (math "bitand($directive, 8)") -ne 0
        for ext in $out
            set -l e (string split -m 1 \t -- $ext)[1]
            __fish_complete_suffix $cur .$e
        end
        return
    end
    if test (math "bitand($directive, 16)") -ne 0
        __fish_complete_directories $cur
        return
    end
    set -l value_prefix ""
    if string match -qr -- '^-[^=]*=' $cur
        set value_prefix (string replace -r -- '=.*' '=' $cur)
    end
    set -l found 0
    for line in $out
        test -n "$line"; or continue
        set found 1
        echo $value_prefix$line
    end
    if test $found -eq 0; and test (math "bitand($directive, 4)") -eq 0
        __fish_complete_path $cur
    end
end

complete -c @PROG@ -e
complete -c @PROG@ -f -a '(__@FUNC@_complete)'
)FISH";

// The elements that start before the cursor include the word being completed, so the last one is
// dropped from $Before when that word is not empty. The tooltip falls back to the value because
// CompletionResult does not accept an empty one.
constexpr std::string_view kPowerShell = R"PS(# powershell completion for @PROG@

Register-ArgumentCompleter -CommandName '@PROG@' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $Words = @($CommandAst.CommandElements | Where-Object { $_.Extent.StartOffset -lt $CursorPosition } |
        ForEach-Object { $_.Extent.Text })
    $Program = $Words[0]
    $Before = @()
    if ($Words.Count -gt 1) { $Before = $Words[1..($Words.Count - 1)] }
    if ($WordToComplete -ne '' -and $Before.Count -gt 0) {
        $Before = if ($Before.Count -gt 1) { $Before[0..($Before.Count - 2)] } else { @() }
    }
    $Lines = @(& $Program '@REQ@' @Before $WordToComplete 2>$null)
    if ($Lines.Count -eq 0) { return }
    $Last = $Lines[-1]
    if ($Last -notmatch '^:(\d+)$') { return }
    $Directive = [int]$Matches[1]
    if (($Directive -band 1) -ne 0) { return }
    $Items = if ($Lines.Count -gt 1) { $Lines[0..($Lines.Count - 2)] } else { @() }
    $Results = foreach ($Item in $Items) {
        $Parts = $Item -split "`t", 2
        $Value = $Parts[0]
        $Desc = if ($Parts.Count -gt 1 -and $Parts[1] -ne '') { $Parts[1] } else { $Value }
        if ($Value -like "$WordToComplete*") {
            [System.Management.Automation.CompletionResult]::new($Value, $Value, 'ParameterValue', $Desc)
        }
    }
    if (@($Results).Count -eq 0 -and ($Directive -band 4) -eq 0) { return }
    $Results
}
)PS";

bool IsFlagArg(std::string_view a) {
  return (a.size() >= 3 && StartsWith(a, "--")) || (a.size() >= 2 && a[0] == '-' && a[1] != '-');
}

// Looks first at the command's own flags, then its persistent ones, then the inherited ones. The
// result may come from the local set inh; it stays valid only while another set shares ownership
// of the same Flag.
Flag* FindFlag(Command& cmd, std::string name) {
  FlagSet& fs = cmd.Flags();
  // A one-letter name is read as a shorthand and turned into the long name, which the lookups
  // below need. The length test also matters because ShorthandLookup aborts on more than one
  // character.
  if (name.size() == 1) {
    if (Flag* f = fs.ShorthandLookup(name)) {
      name = f->Name;
    } else {
      FlagSet inh = cmd.InheritedFlags();
      Flag* g = inh.ShorthandLookup(name);
      if (g == nullptr) return nullptr;
      name = g->Name;
    }
  }
  if (Flag* f = fs.Lookup(name)) return f;
  if (Flag* f = cmd.PersistentFlags().Lookup(name)) return f;
  FlagSet inh = cmd.InheritedFlags();
  return inh.Lookup(name);
}

// Gives none, one or two candidates, each as name, tab, help text. Typing - matches both --output
// and -o, typing -- only the long form, and hidden or deprecated flags are not proposed.
std::vector<std::string> FlagNameCompletions(const Flag& f, std::string_view to_complete) {
  std::vector<std::string> out;
  if (f.Hidden || !f.Deprecated.empty()) return out;
  std::string long_name = "--" + f.Name;
  if (StartsWith(long_name, to_complete)) out.push_back(long_name + "\t" + f.Usage);
  std::string short_name = "-" + f.Shorthand;
  if (!f.Shorthand.empty() && StartsWith(short_name, to_complete)) out.push_back(short_name + "\t" + f.Usage);
  return out;
}

// Relies on Changed, so the command line has to be parsed before this is called.
std::vector<std::string> RequiredFlagCompletions(Command& cmd, std::string_view to_complete) {
  std::vector<std::string> out;
  auto visit = [&](Flag& f) {
    if (f.Annotations.contains(kRequiredAnnotation) && !f.Changed) {
      for (auto& s : FlagNameCompletions(f, to_complete)) out.push_back(std::move(s));
    }
  };
  cmd.InheritedFlags().VisitAll(visit);
  cmd.NonInheritedFlags().VisitAll(visit);
  return out;
}

}  // namespace

std::string BashCompletionScript(std::string_view program, bool descriptions) {
  return Substitute(kBash, program, descriptions);
}
std::string ZshCompletionScript(std::string_view program, bool descriptions) {
  return Substitute(kZsh, program, descriptions);
}
std::string FishCompletionScript(std::string_view program, bool descriptions) {
  return Substitute(kFish, program, descriptions);
}
std::string PowerShellCompletionScript(std::string_view program, bool descriptions) {
  return Substitute(kPowerShell, program, descriptions);
}

std::string DirectiveName(int d) {
  if (d >= 64) return fmt::format("ERROR: unexpected ShellCompDirective value: {}", d);
  static constexpr std::pair<int, const char*> kNames[] = {
      {kCompError, "ShellCompDirectiveError"},           {kCompNoSpace, "ShellCompDirectiveNoSpace"},
      {kCompNoFileComp, "ShellCompDirectiveNoFileComp"}, {kCompFilterFileExt, "ShellCompDirectiveFilterFileExt"},
      {kCompFilterDirs, "ShellCompDirectiveFilterDirs"}, {kCompKeepOrder, "ShellCompDirectiveKeepOrder"},
  };
  std::string out;
  // Names appear in table order whatever the caller combined: kCompNoFileComp | kCompNoSpace reads
  // ShellCompDirectiveNoSpace, ShellCompDirectiveNoFileComp.
  for (const auto& [bit, name] : kNames) {
    if ((d & bit) != 0) {
      if (!out.empty()) out += ", ";
      out += name;
    }
  }
  return out.empty() ? "ShellCompDirectiveDefault" : out;
}

Completions GetCompletions(Command& root, const ArgList& args) {
  Completions res;
  if (args.empty()) return res;
  std::string to_complete = args.back();
  ArgList trimmed(args.begin(), args.end() - 1);

  std::vector<std::string> final_args;
  auto found = root.Find(trimmed, &final_args);
  if (!found) return res;
  Command& cmd = **found;
  if (!cmd.DisableFlagParsing) cmd.InitDefaultHelpFlag();

  // Is the word a flag's value ("--flag=va" or "--flag va")?
  Flag* flag = nullptr;
  {
    std::string flag_name;
    bool with_equal = false;
    const ArgList before = final_args;
    if (!to_complete.empty() && to_complete[0] == '-') {
      if (auto eq = to_complete.find('='); eq != std::string::npos) {
        // For --output=js the name is output; for a group such as -vo=js it is o, the letter just
        // before the equals sign. Either way to_complete shrinks to js.
        flag_name = StartsWith(to_complete, "--") ? to_complete.substr(2, eq - 2) : to_complete.substr(eq - 1, 1);
        to_complete = to_complete.substr(eq + 1);
        with_equal = true;
      }
    } else if (!final_args.empty()) {
      // prev refers into final_args, so the name has to be copied out before pop_back. The flag is
      // removed because it stands there without its value and parsing would fail with a missing
      // argument.
      const std::string& prev = final_args.back();
      if (IsFlagArg(prev) && prev.find('=') == std::string::npos) {
        flag_name = StartsWith(prev, "--") ? prev.substr(2) : prev.substr(prev.size() - 1);
        final_args.pop_back();
      }
    }
    if (!flag_name.empty()) {
      flag = FindFlag(cmd, flag_name);
      if (flag == nullptr) return res;  // a flag this command does not have
      // With --verbose fi, where verbose is a bool, fi completes an argument and --verbose goes
      // back into the words to be parsed. With --verbose=fi the word still counts as the value.
      if (!with_equal && !flag->NoOptDefVal.empty()) {
        // A flag that takes no value: the word is an argument after all.
        final_args = before;
        flag = nullptr;
      }
    }
  }

  // With parsing disabled the words stay as typed, flags included; otherwise final_args holds only
  // the positional arguments from here on.
  if (!cmd.DisableFlagParsing) {
    if (!cmd.ParseFlags(final_args)) return res;
    final_args = cmd.Flags().Args();
  }
  if (Flag* h = cmd.Flags().Lookup("help"); h != nullptr && h->Changed) {
    res.directive = kCompNoFileComp;
    return res;
  }
  // ArgsLenAtDash is negative while no -- has been seen. After a --, a word that starts with a
  // dash is an argument.
  const bool flag_completion = cmd.DisableFlagParsing || cmd.Flags().ArgsLenAtDash() < 0;

  if (flag == nullptr && StartsWith(to_complete, "-") && to_complete.find('=') == std::string::npos &&
      flag_completion) {
    // Missing required flags come first: as long as one of them matches the typed prefix, the
    // optional ones are held back.
    res.items = RequiredFlagCompletions(cmd, to_complete);
    if (res.items.empty()) {
      auto visit = [&](Flag& f) {
        const std::string t = f.Value->Type();
        // A flag already given is not proposed again unless its type is a Slice or Array one,
        // whose values add up over repeated use.
        if (!f.Changed || t.find("Slice") != std::string::npos || t.find("Array") != std::string::npos) {
          for (auto& s : FlagNameCompletions(f, to_complete)) res.items.push_back(std::move(s));
        }
      };
      cmd.InheritedFlags().VisitAll(visit);
      cmd.NonInheritedFlags().VisitAll(visit);
    }
    res.directive = kCompNoFileComp;
    if (res.items.size() == 1 && res.items[0].substr(0, res.items[0].find('\t')).ends_with("=")) {
      res.directive = kCompNoSpace;
    }
    // A command that parses its own flags goes on, so that its arguments and its completion
    // function can add candidates too.
    if (!cmd.DisableFlagParsing) return res;
  }

  if (flag == nullptr) {
    // A local flag already set rules subcommands out, while persistent flags do not, since
    // subcommands take those as well.
    bool local_flag_set = false;
    FlagSet local = cmd.LocalFlags();
    local.VisitAll([&](Flag& f) {
      if (f.Changed && cmd.PersistentFlags().Lookup(f.Name) == nullptr) local_flag_set = true;
    });
    if (final_args.empty() && !local_flag_set) {
      for (Command* sub : cmd.Commands()) {
        if (sub->IsAvailableCommand() || sub == cmd.HelpCommand()) {
          if (StartsWith(sub->Name(), to_complete)) res.items.push_back(sub->Name() + "\t" + sub->Short);
          // Set even when no name matches the prefix, so a mistyped subcommand does not turn into
          // a list of file names.
          res.directive = kCompNoFileComp;
        }
      }
    }
    // These begin with a dash, so they show up for an empty word but not for one like fo.
    for (auto& s : RequiredFlagCompletions(cmd, to_complete)) res.items.push_back(std::move(s));
    // A fixed list covers the first argument only, and the return keeps ValidArgsFunction from
    // being asked as well.
    if (!cmd.ValidArgs.empty()) {
      if (final_args.empty()) {
        for (const auto& v : cmd.ValidArgs) {
          if (StartsWith(v, to_complete)) res.items.push_back(v);
        }
        res.directive = kCompNoFileComp;
      }
      return res;
    }
  }

  const CompletionFunc* fn = nullptr;
  if (flag != nullptr) {
    if (flag_completion) fn = cmd.FlagCompletionFunc(flag);
  } else if (cmd.ValidArgsFunction) {
    fn = &cmd.ValidArgsFunction;
  }
  if (fn != nullptr) {
    // Only the nearest hook runs, searched from the command up through its parents, and it
    // receives cmd, not the ancestor that defined it. If it fails, the candidates gathered so far
    // are returned without the function being asked.
    for (Command* c = &cmd; c != nullptr; c = c->Parent()) {
      if (!c->PersistentPreCompleteE) continue;
      if (!c->PersistentPreCompleteE(cmd, final_args)) {
        res.directive = kCompNoFileComp;
        return res;
      }
      break;
    }
    Completions more = (*fn)(cmd, final_args, to_complete);
    res.items.insert(res.items.end(), more.items.begin(), more.items.end());
    // Candidates add up, but the directive of the function replaces the one set above, even when
    // that was kCompNoFileComp.
    res.directive = more.directive;
  }
  return res;
}

}  // namespace cv::cli
