#!/usr/bin/env python3
"""Keeps the files and functions of src/ short enough to read.

usage: check_lengths.py SOURCE_ROOT   (check-layers.py runs it too)
       check_lengths.py --measure FILE...   (prints every function's length)

A header of src/ over MAX_HEADER_LINES lines fails, and so does a function
over MAX_FUNCTION_LINES lines (from the line of its name to its closing brace)
unless long-functions.txt, beside this script, names it with a reason: parsers
that follow a file format field by field and generated tables. An entry that
no longer matches a long function fails too, so the list never outlives its
reasons.

Functions are found without a compiler: comments, string and character
literals and preprocessor lines are blanked, then the braces are matched; a
brace at namespace or class scope whose head reads "name(...)" (with
qualifiers, a trailing return type or a constructor's initialiser list) opens
a function body. Lambdas and local classes count as part of their function.
"""

import os
import re
import sys

MAX_HEADER_LINES = 600
MAX_FUNCTION_LINES = 80
EXCEPTIONS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "long-functions.txt")
HEADER_SUFFIXES = (".h", ".hpp")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")

RAW_STRING = re.compile(r'(?:u8|u|U|L)?R"([^()\\ ]{0,16})\(')
CLASS_HEAD = re.compile(r'^(?:(?:typedef|export|inline)\s+)*(class|struct|union|enum)\b')
NAMESPACE_HEAD = re.compile(r'^(?:inline\s+)?namespace\b|^extern\s*""\s*$')
ACCESS_LABEL = re.compile(r'\b(?:(?:public|protected|private)(?:\s+(?:slots|Q_SLOTS))?|signals|Q_SIGNALS)\s*:$')
ATTRIBUTE = re.compile(r'\[\[.*?\]\]')
NAME_BEFORE_PARENS = re.compile(r'((?:[A-Za-z_]\w*(?:<[^()]*?>)?\s*::\s*)*(?:~\s*)?(?:operator\s*(?:\(\s*\)|[^\s(]+|\s+[\w:<>*& ]+?)|[A-Za-z_]\w*))\s*$')
BODY_QUALIFIERS = {"const", "noexcept", "override", "final", "volatile", "try", "mutable", "constexpr"}


def read_text(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def is_digit_separator(text, index):
    """Whether the ' at index separates the digits of a number (1'000)."""
    start = index
    while start > 0 and (text[start - 1].isalnum() or text[start - 1] in "_'"):
        start -= 1
    return start < index and text[start].isdigit()


def blank_literals(text):
    """The text with comments, literals and preprocessor lines replaced by
    spaces (newlines kept, so line numbers hold); a string becomes ""."""
    out = []
    i = 0
    n = len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    out.append(" \n")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            continue
        line_start = False
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
        elif text.startswith("//", i):
            while i < n and text[i] != "\n":
                out.append(" ")
                i += 1
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif (raw := RAW_STRING.match(text, i)) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
            i = end
        elif c == '"' or (c == "'" and not is_digit_separator(text, i)):
            # A string, or a character literal.
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(c + c + re.sub(r"[^\n]", " ", text[i + 2:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def strip_templates(head):
    """The head without its leading "template <...>" clauses."""
    while True:
        found = re.match(r'\s*template\s*<', head)
        if not found:
            return head
        depth = 0
        for index in range(found.end() - 1, len(head)):
            if head[index] == "<":
                depth += 1
            elif head[index] == ">":
                depth -= 1
                if depth == 0:
                    head = head[index + 1:]
                    break
        else:
            return head


def top_level_parens(text):
    """(open, close) index pairs of the parenthesised groups at depth 0."""
    groups = []
    depth = 0
    for index, c in enumerate(text):
        if c == "(":
            if depth == 0:
                start = index
            depth += 1
        elif c == ")" and depth > 0:
            depth -= 1
            if depth == 0:
                groups.append((start, index))
    return groups


def initialiser_colon(head, groups):
    """The index of a constructor's initialiser-list colon, or None."""
    if not groups:
        return None
    depth = 0
    for index in range(groups[0][1] + 1, len(head)):
        c = head[index]
        if c in "([<":
            depth += 1
        elif c in ")]>":
            depth -= 1
        elif c == ":" and depth == 0 and head[index - 1] != ":" and head[index + 1:index + 2] != ":":
            return index
    return None


def function_name(head):
    """The (possibly qualified) name of the function a brace's head declares,
    or None when the head is not a function's."""
    head = strip_templates(ATTRIBUTE.sub(lambda m: " " * len(m.group()), head)).strip()
    if not head or CLASS_HEAD.match(head) or NAMESPACE_HEAD.match(head):
        return None
    groups = top_level_parens(head)
    colon = initialiser_colon(head, groups)
    declaration = head[:colon] if colon is not None else head
    lambda_found = re.match(r'^(?:[\w:<>,*&\s]*?)\b([A-Za-z_]\w*)\s*=\s*\[[^\]]*\]', declaration)
    if lambda_found:
        return lambda_found.group(1)
    groups = top_level_parens(declaration)
    if not groups:
        return None
    # The parameters are the first group followed only by qualifiers or a
    # trailing return type (a macro call may come before the declaration);
    # in "operator()(...)" the empty first group belongs to the name.
    for index, parameters in enumerate(groups):
        before = declaration[:parameters[0]]
        if re.search(r'operator\s*$', before) and index + 1 < len(groups) and not declaration[parameters[0] + 1:parameters[1]].strip():
            continue
        after = declaration[parameters[1] + 1:] if colon is None else ""
        after = re.sub(r'->.*$', "", after, flags=re.S)
        while re.search(r'\([^()]*\)', after):
            after = re.sub(r'\([^()]*\)', " ", after)
        if all(word in BODY_QUALIFIERS or word == "noexcept" for word in after.replace("&", " ").split()):
            break
    else:
        return None
    if "=" in re.sub(r'operator\s*[^\s(]*', "", before):
        return None  # a variable with an initialiser
    found = NAME_BEFORE_PARENS.search(before)
    if not found:
        return None
    return re.sub(r"\s+", "", found.group(1)).replace("operator", "operator ", 1).rstrip()


def functions(text):
    """(name, first line, last line) of each function body at namespace or
    class scope; names carry the classes they are written in."""
    code = blank_literals(text)
    line_of = []
    line = 1
    for c in code:
        line_of.append(line)
        if c == "\n":
            line += 1
    found = []
    # The scope stack: ("namespace"|"class"|"function"|"block", class name).
    scopes = [("namespace", None)]
    head_start = 0
    index = 0
    n = len(code)
    while index < n:
        c = code[index]
        kind = scopes[-1][0]
        if kind in ("function", "block"):
            if c == "{":
                scopes.append(("block", None))
            elif c == "}":
                scopes.pop()
                if kind == "function":
                    name, first = function_start
                    found.append((name, first, line_of[index]))
                    head_start = index + 1
            index += 1
            continue
        if c == ";":
            head_start = index + 1
        elif c == "}":
            if len(scopes) > 1:
                scopes.pop()
            head_start = index + 1
        elif (c == ":" and code[index + 1:index + 2] != ":" and code[index - 1] != ":"
              and ACCESS_LABEL.search(code[head_start:index + 1])):
            # "public:" and the like; what came before (Q_OBJECT) is done.
            head_start = index + 1
        elif c == "{":
            head = code[head_start:index]
            stripped = strip_templates(ATTRIBUTE.sub(lambda m: " " * len(m.group()), head)).strip()
            groups = top_level_parens(head)
            colon = initialiser_colon(head, groups)
            open_parens = head.count("(") - head.count(")")
            if open_parens > 0 or (colon is not None and re.search(r'[\w>]\s*$', head) and not re.search(
                    r'(?:\)|\b(?:' + "|".join(BODY_QUALIFIERS) + r'))\s*$', head)):
                # A brace inside parentheses (a default argument, a lambda
                # passed to a member's constructor) or a member's brace
                # initialiser in a constructor's initialiser list: skip it
                # and keep reading the head.
                depth = 0
                while index < n:
                    if code[index] == "{":
                        depth += 1
                    elif code[index] == "}":
                        depth -= 1
                        if depth == 0:
                            break
                    index += 1
                index += 1
                continue
            name = function_name(head)
            if name is not None:
                owners = [owner for scope, owner in scopes if scope == "class" and owner]
                qualified = "::".join(owners + [name])
                last = name.split("::")[-1]
                at = re.search(re.escape(last) + r'\s*(?:\(|=)', head) or re.search(r'\(', head)
                function_start = (qualified, line_of[head_start + (at.start() if at else 0)])
                scopes.append(("function", None))
            elif CLASS_HEAD.match(stripped):
                owner = re.match(r'^(?:\w+\s+)*?(?:class|struct|union)\s+(?:alignas\([^)]*\)\s+)?([A-Za-z_][\w:]*)', stripped)
                scopes.append(("class", owner.group(1) if owner else None))
            elif NAMESPACE_HEAD.match(stripped):
                scopes.append(("namespace", None))
            else:
                scopes.append(("block", None))  # an initialiser or a table
            head_start = index + 1
        index += 1
    return found


def read_exceptions(path):
    """{(src-relative file, function name): reason} from the exceptions file."""
    exceptions = {}
    problems = []
    for number, line in enumerate(read_text(path).splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 2)
        if len(parts) < 3 or not parts[0].startswith("src/"):
            problems.append(f"{path}:{number}: expected \"src/FILE FUNCTION REASON\"")
            continue
        exceptions[(parts[0][len("src/"):], parts[1])] = parts[2]
    return exceptions, problems


def check(root, exceptions_path=EXCEPTIONS_FILE):
    src = os.path.join(root, "src")
    exceptions, failures = read_exceptions(exceptions_path)
    used = set()
    for folder, _, names in sorted(os.walk(src)):
        for file_name in sorted(names):
            if not file_name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, file_name)
            source = os.path.relpath(path, src)
            text = read_text(path)
            lines = text.count("\n") + (0 if text.endswith("\n") or not text else 1)
            if file_name.endswith(HEADER_SUFFIXES) and lines > MAX_HEADER_LINES:
                failures.append(f"src/{source}: {lines} lines, a header holds at most {MAX_HEADER_LINES}")
            for name, first, last in functions(text):
                length = last - first + 1
                if length <= MAX_FUNCTION_LINES:
                    continue
                key = (source, name)
                if key in exceptions:
                    used.add(key)
                    continue
                failures.append(f"src/{source}:{first}: {name} is {length} lines, at most "
                                f"{MAX_FUNCTION_LINES}: split it into steps (or list it with a reason in "
                                f"{os.path.basename(exceptions_path)} if it is a parser or a table)")
    for key in sorted(set(exceptions) - used):
        failures.append(f"{os.path.basename(exceptions_path)}: src/{key[0]} {key[1]} is no longer a function "
                        f"over {MAX_FUNCTION_LINES} lines: remove it from the list")
    return failures


def main(arguments):
    if arguments[:1] == ["--measure"]:
        for path in arguments[1:]:
            for name, first, last in functions(read_text(path)):
                print(last - first + 1, f"{path}:{first}", name)
        return 0
    if len(arguments) != 1:
        sys.exit(__doc__)
    failures = check(os.path.abspath(arguments[0]))
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
