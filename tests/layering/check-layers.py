#!/usr/bin/env python3
"""Checks that the folders of src/ are layers and the includes point down.

usage: check-layers.py SOURCE_ROOT [--qt-headers DIR[;DIR...]]

The layer order is TARNWELL_SUBSYSTEMS of SOURCE_ROOT/CMakeLists.txt, from the
bottom up. An include fails the check when
  - it names a folder above the including file's folder (or one missing from
    the layer table),
  - a model file (outside every ui/ folder) includes a file of a ui/ folder,
  - a file outside render/gl/ and the ui/ folders includes a file of
    render/gl/ (the GPU library is not part of the model library),
  - a file outside render/gl/ and the ui/ folders includes a header of Qt GUI,
    Widgets, OpenGL or Svg (the model library links Qt Core only).
The executable's main (src/app/main.cpp) is the top and may include anything.
It also runs check_lengths.py: no header over 600 lines, no function over 80
outside the reasoned list of long-functions.txt.
Some headers must also stay apart from others of their own folder (KEPT_APART):
a header that includes, directly or through other headers of src/, one it must
stay apart from fails the check.
A member of a class is defined in the folder that declares the class: a
definition elsewhere fails, so each part of the workspace keeps its members in
its own folder.
Prints one line per failure and exits with 1; prints nothing and exits with 0
when the layering holds.
"""

import argparse
import glob
import os
import re
import sys

import check_lengths

# Includes that may cross a layer anyway, each named as
# ("src-relative including file", "include as written"). Keep it empty: a
# type that several layers need belongs in the lowest of them.
ALLOWED = set()

# The parts of the workspace, each in a folder of its own. A part knows the
# whole only by a forward declaration, so code that needs one part compiles
# without the others and without the workspace.
WORKSPACE_PARTS = ("workspace/marks/MeasurementSession.h", "workspace/views/PaneViews.h",
                   "workspace/tabs/WorkspaceTabs.h", "workspace/rows/GridRows.h",
                   "workspace/studies/StudyBrowserState.h")

# src-relative header → the headers of src/ it must never pull in, however
# indirectly.
KEPT_APART = {
    part: ("workspace/Workspace.h",) + tuple(other for other in WORKSPACE_PARTS if other != part)
    for part in WORKSPACE_PARTS
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".c", ".inc")
EXECUTABLE_MAIN = "app/main.cpp"
GUI_MODULES = ("QtGui", "QtWidgets", "QtOpenGL", "QtOpenGLWidgets", "QtSvg", "QtSvgWidgets", "QtPrintSupport")

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# A class or struct of the top level with a body (not a forward declaration,
# an enum class or a nested type).
TYPE_DECLARATION = re.compile(
    r'^(?:template\s*<.*>\s*)?(?:class|struct)\s+(?:alignas\([^)]*\)\s+)?([A-Za-z_]\w*)\s*(?:final\b)?\s*(?:[:{]|$)')
# A function defined at the top level of a file under a qualified name:
# "ReturnType Outer::Inner::name(" or "Outer::Outer(" at the start of a line.
MEMBER_DEFINITION = re.compile(
    r'^(?:[A-Za-z_][\w:<>,*& ]*?[\s*&])?((?:[A-Za-z_]\w*(?:<[^<>()]*>)?::)+)(~?[A-Za-z_]\w*|operator\b[^(]*)\s*\(')


def read_text(path):
    with open(path, encoding="utf-8") as file:
        return file.read()


def layer_order(root):
    text = read_text(os.path.join(root, "CMakeLists.txt"))
    found = re.search(r"set\(\s*TARNWELL_SUBSYSTEMS\s+([^)]*)\)", text)
    if not found:
        sys.exit("check-layers: no TARNWELL_SUBSYSTEMS in CMakeLists.txt")
    names = re.sub(r"#[^\n]*", "", found.group(1)).split()
    return {name: rank for rank, name in enumerate(names)}


def qt_header_roots(arguments):
    """Folders holding the Qt module folders (QtCore, QtGui, ...)."""
    candidates = []
    for argument in arguments:
        candidates += [part for part in argument.split(";") if part]
    roots = []
    for folder in candidates:
        for candidate in (folder, os.path.dirname(folder)):
            if os.path.isdir(os.path.join(candidate, "QtCore")) and candidate not in roots:
                roots.append(candidate)
    return roots


def gui_module_of(header, roots):
    """The GUI module a Qt include belongs to, or None."""
    first = header.split("/")[0]
    if first in GUI_MODULES:
        return first
    if "/" in header or not header.startswith("Q"):
        return None
    for root in roots:
        for module in GUI_MODULES:
            if os.path.isfile(os.path.join(root, module, header)):
                return module
    return None


def is_view(path):
    """A file of a ui/ folder, or the executable's main."""
    return "/ui/" in "/" + path or path == EXECUTABLE_MAIN


def is_gpu(path):
    return path.startswith("render/gl/")


def resolve(source, include, src, ranks):
    """The src-relative path an include names, or None outside src/."""
    if include.split("/")[0] in ranks:
        return include
    beside = os.path.normpath(os.path.join(src, os.path.dirname(source), include))
    if os.path.exists(beside) and os.path.commonpath([beside, src]) == src:
        return os.path.relpath(beside, src)
    if os.path.isdir(os.path.join(src, include.split("/")[0])) and "/" in include:
        return include  # a folder of src/ that the layer table lacks
    return None


def check_file(source, src, ranks, roots):
    failures = []
    folder = source.split("/")[0]
    view = is_view(source)
    lines = read_text(os.path.join(src, source)).splitlines()
    for number, line in enumerate(lines, 1):
        found = INCLUDE.match(line)
        if not found:
            continue
        include = found.group(2)
        if (source, include) in ALLOWED:
            continue
        where = f"src/{source}:{number}: {include}"
        if found.group(1) == "<":
            module = gui_module_of(include, roots)
            if module and not (view or is_gpu(source)):
                failures.append(f"{where}: {module} outside render/gl/ and the ui/ folders")
            continue
        target = resolve(source, include, src, ranks)
        if target is None:
            continue
        target_folder = target.split("/")[0]
        if target_folder not in ranks:
            failures.append(f"{where}: the folder {target_folder}/ is missing from TARNWELL_SUBSYSTEMS")
        elif source != EXECUTABLE_MAIN and ranks[target_folder] > ranks[folder]:
            failures.append(f"{where}: points up from {folder}/ to {target_folder}/")
        if is_view(target) and not view:
            failures.append(f"{where}: a file outside the ui/ folders includes a view")
        elif is_gpu(target) and not (view or is_gpu(source)):
            failures.append(f"{where}: the model library includes the GPU library")
    return failures


def included_closure(header, src, ranks):
    """Every header of src/ a header includes, directly or through others."""
    seen = set()
    pending = [header]
    while pending:
        current = pending.pop()
        for line in read_text(os.path.join(src, current)).splitlines():
            found = INCLUDE.match(line)
            if not found or found.group(1) == "<":
                continue
            target = resolve(current, found.group(2), src, ranks)
            if target and target not in seen and os.path.isfile(os.path.join(src, target)):
                seen.add(target)
                pending.append(target)
    return seen


def check_kept_apart(src, ranks):
    failures = []
    for header, apart in sorted(KEPT_APART.items()):
        if not os.path.isfile(os.path.join(src, header)):
            failures.append(f"src/{header}: missing, but the check keeps it apart from others")
            continue
        closure = included_closure(header, src, ranks)
        failures += [f"src/{header}: pulls in {other}" for other in apart if other in closure]
    return failures


def type_folders(sources, src):
    """For each class or struct name, the folders whose files declare it."""
    folders = {}
    for source in sources:
        for line in read_text(os.path.join(src, source)).splitlines():
            if line.lstrip().startswith(("//", "*", "#")) or line.rstrip().endswith(";"):
                continue
            found = TYPE_DECLARATION.match(line)
            if found:
                folders.setdefault(found.group(1), set()).add(os.path.dirname(source))
    return folders


def check_definitions(source, src, folders):
    """Members defined outside the folder of their type."""
    failures = []
    here = os.path.dirname(source)
    lines = read_text(os.path.join(src, source)).splitlines()
    for number, line in enumerate(lines, 1):
        found = MEMBER_DEFINITION.match(line)
        if not found or line.rstrip().endswith(";") or line.startswith("return "):
            continue
        outer = re.sub(r"<.*", "", found.group(1).split("::")[0])
        homes = folders.get(outer)
        if homes and here not in homes:
            failures.append(f"src/{source}:{number}: {outer}::{found.group(2)} is defined outside "
                            f"{', '.join(f'src/{home}/' for home in sorted(homes))}")
    return failures


def check_sources(src, ranks, roots):
    """The failures of the includes, the headers kept apart and the member
    definitions of every source under src."""
    failures = []
    sources = []
    for folder, _, names in sorted(os.walk(src)):
        for name in sorted(names):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            source = os.path.relpath(os.path.join(folder, name), src)
            if source.split("/")[0] not in ranks:
                failures.append(f"src/{source}: the folder is missing from TARNWELL_SUBSYSTEMS")
                continue
            sources.append(source)
            failures += check_file(source, src, ranks, roots)
    failures += check_kept_apart(src, ranks)
    folders = type_folders(sources, src)
    for source in sources:
        failures += check_definitions(source, src, folders)
    return failures


def main():
    parser = argparse.ArgumentParser(description="Checks that the includes of src/ point down.")
    parser.add_argument("root", help="the source tree (holding CMakeLists.txt and src/)")
    parser.add_argument("--qt-headers", action="append", default=[],
                        help="Qt include folders, ';'-separated (the check of bare Qt class headers)")
    arguments = parser.parse_args()

    root = os.path.abspath(arguments.root)
    src = os.path.join(root, "src")
    ranks = layer_order(root)
    roots = qt_header_roots(arguments.qt_headers or glob.glob("/usr/include/*/qt6") + ["/usr/include/qt6"])
    if not roots:
        sys.exit("check-layers: no Qt headers found; pass --qt-headers")

    failures = check_sources(src, ranks, roots)
    failures += check_lengths.check(root)
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
