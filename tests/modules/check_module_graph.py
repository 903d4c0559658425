#!/usr/bin/env python3
"""Checks the include graph of the tree's modules; exits 1 with the reasons when it fails.

- The shell's modules (each directory under src/) include one another without a cycle, and
  only the modules their CMake target declares (the file written by src/CMakeLists.txt),
  whose graph has no cycle either.
- The framework's modules (each directory under framework/ with a CMakeLists.txt of its
  own) include one another without a cycle, and only the framework modules their library
  links (target_link_libraries; the file written by framework/CMakeLists.txt). A module
  this configuration does not build is named and left out.
- Nothing under framework/ includes a header of the shell: a file under src/ or the
  product's build settings (build_settings.h, generated from cmake/build_settings.h.in).
- The toolkit's headers (GTK, GDK, WebKitGTK, JavaScriptCore, GLib, the tray library) are
  included under framework/gtk/ only: the rest of the framework and the shell reach the
  toolkit through the framework's own types.

An include is resolved as the compiler would find it: next to the including file, then in
the include roots (src/, every include/ directory, the directories of the including
module). One that resolves nowhere (system and generated headers) is no edge.
"""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".c"}
# Headers generated into the build tree from the product's values.
PRODUCT_HEADERS = {
    "build_settings.h": "cmake/build_settings.h.in",
    "build_settings_for_tests.h": "cmake/BuildSettings.cmake",
}

# Headers that only some places may include: (what they are, the include names' prefixes,
# the folders that may include them).
RESTRICTED_INCLUDES = [
    ("a toolkit header (GTK, WebKitGTK, GLib)",
     ("gtk/", "gdk/", "gdk-pixbuf/", "webkit2/", "webkit/", "jsc/", "JavaScriptCore/", "glib.h", "glib/",
      "glib-object.h", "gobject/", "gio/", "libayatana-appindicator/", "libappindicator/"),
     ("framework/gtk/",)),
]

# Framework files allowed to read the product's settings: none. The framework takes what it
# needs through its own types (AppContext, the updater's settings).
FRAMEWORK_TO_SHELL_ALLOWED = set()


def sources_under(root):
    return sorted(p for p in root.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


class Tree:
    def __init__(self, root):
        self.root = root
        self.src = root / "src"
        self.framework = root / "framework"
        self.dirs_of = {}
        self.roots = [self.src, root / "url" / "include"] + sorted(p for p in self.framework.rglob("include") if p.is_dir())

    def rel(self, path):
        return path.relative_to(self.root).as_posix()

    def shell_module(self, path):
        """src/<module>/...: the module's name; None for the files of src/ itself (the program)."""
        parts = path.relative_to(self.src).parts
        return parts[0] if len(parts) > 1 else None

    def framework_module(self, path):
        """The nearest directory with a CMakeLists.txt of its own, below framework/."""
        for parent in path.parents:
            if parent == self.framework:
                return None
            if (parent / "CMakeLists.txt").is_file():
                return parent.relative_to(self.framework).as_posix()
        return None

    def module_dirs(self, path):
        if self.framework in path.parents:
            module = self.framework_module(path)
            base = self.framework / module if module else None
        elif self.src in path.parents and self.shell_module(path):
            base = self.src / self.shell_module(path)
        else:
            base = None
        if base is None:
            return []
        if base not in self.dirs_of:
            self.dirs_of[base] = [base] + sorted(p for p in base.rglob("*") if p.is_dir())
        return self.dirs_of[base]

    def resolve(self, including, quote, name):
        """The included file, PRODUCT_HEADERS' name for a product header, or None."""
        if name in PRODUCT_HEADERS:
            return PRODUCT_HEADERS[name]
        candidates = [including.parent] if quote == '"' else []
        candidates += self.roots + self.module_dirs(including)
        for directory in candidates:
            found = directory / name
            if found.is_file():
                return found.resolve()
        return None

    def written_includes(self, path):
        """(quote, name) of each include, resolved or not."""
        return INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace"))

    def includes(self, path):
        for quote, name in self.written_includes(path):
            target = self.resolve(path, quote, name)
            if target is not None:
                yield name, target


def find_cycle(graph):
    """One cycle of `graph` (node -> set of nodes) as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def describe_cycle(kind, cycle, evidence):
    lines = [f"{kind} include cycle: {' -> '.join(cycle)}"]
    for a, b in zip(cycle, cycle[1:]):
        lines.append(f"  {a} -> {b}: {evidence[(a, b)]}")
    return lines


def read_declared(path):
    """Lines 'module: dep dep ...' (deps without the kestrion_ prefix)."""
    declared = {}
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip():
            continue
        module, _, deps = line.partition(":")
        declared[module.strip()] = set(deps.split())
    return declared


class Graph:
    """Module -> the modules it includes, with one include that shows each link."""

    def __init__(self):
        self.links = {}
        self.evidence = {}

    def link(self, module, other, why):
        if other is None or other == module:
            return
        self.links[module].add(other)
        self.evidence.setdefault((module, other), why)


def module_graph(tree, top, module_of, on_shell_header=None):
    """The links between the modules of the files under `top`; `module_of` names a file's
    module (None: no module). `on_shell_header(path, why)` takes the includes of the shell's
    headers instead, when given."""
    graph = Graph()
    for path in sources_under(top):
        module = module_of(path)
        if module is not None:
            graph.links.setdefault(module, set())
        for name, target in tree.includes(path):
            why = f'{tree.rel(path)} includes "{name}"'
            product = isinstance(target, str)
            if on_shell_header and (product or tree.src in target.parents):
                on_shell_header(path, why)
            elif module is not None and not product and top in target.parents:
                graph.link(module, module_of(target), why)
    return graph


def restricted_include_problems(tree):
    problems = []
    for path in sources_under(tree.src) + sources_under(tree.framework):
        rel = tree.rel(path)
        for _, name in tree.written_includes(path):
            for what, prefixes, places in RESTRICTED_INCLUDES:
                if name.startswith(prefixes) and not rel.startswith(places):
                    problems.append(f'{rel} includes "{name}", {what}: only {", ".join(places)} may')
    return problems


def undeclared_links(kind, graph, declared, declare_where):
    """The includes of other modules that a module's target does not declare."""
    problems = []
    for module in sorted(graph.links):
        if module not in declared:
            problems.append(f"{kind}/{module} has no module target ({declare_where})")
            continue
        for other in sorted(graph.links[module] - declared[module]):
            problems.append(f"{kind}/{module} includes {kind}/{other} without declaring it "
                            f"({declare_where}): {graph.evidence[(module, other)]}")
    return problems


def check(tree, declared, framework_declared=None):
    problems = restricted_include_problems(tree)
    allowed_in_use = set()

    def framework_includes_shell(path, why):
        rel = tree.rel(path)
        allowed_in_use.add(rel)
        if rel not in FRAMEWORK_TO_SHELL_ALLOWED:
            problems.append(f"{why} of the shell: the framework knows nothing of src/")

    shell = module_graph(tree, tree.src, tree.shell_module)
    framework = module_graph(tree, tree.framework, tree.framework_module, framework_includes_shell)

    for rel in sorted(FRAMEWORK_TO_SHELL_ALLOWED - allowed_in_use):
        print(f"note: {rel} no longer includes the shell: take it off FRAMEWORK_TO_SHELL_ALLOWED")

    for kind, graph in (("src", shell), ("framework", framework)):
        cycle = find_cycle(graph.links)
        if cycle:
            problems.extend(describe_cycle(kind, cycle, graph.evidence))

    if framework_declared is not None:
        for module in sorted(set(framework.links) - set(framework_declared)):
            print(f"note: framework/{module} is not built in this configuration: its includes are not matched")
            del framework.links[module]
        problems.extend(undeclared_links("framework", framework, framework_declared,
                                         "target_link_libraries of its CMakeLists.txt"))

    if declared is not None:
        problems.extend(undeclared_links("src", shell, declared, "kestrion_add_module in src/CMakeLists.txt"))
        cycle = find_cycle({m: {d for d in deps if d in declared} for m, deps in declared.items()})
        if cycle:
            problems.append(f"declared module dependencies form a cycle: {' -> '.join(cycle)}")

    return problems, shell.links, framework.links


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=pathlib.Path(__file__).resolve().parents[2])
    parser.add_argument("--declared", type=pathlib.Path, help="the module dependencies CMake declares")
    parser.add_argument("--framework-declared", type=pathlib.Path,
                        help="the framework libraries each framework module links, as CMake has them")
    args = parser.parse_args()

    tree = Tree(args.root.resolve())
    for given, writer in ((args.declared, "src"), (args.framework_declared, "framework")):
        if given and not given.is_file():
            print(f"{given}: missing ({writer}/CMakeLists.txt writes it when the build is configured)")
            return 1
    declared = read_declared(args.declared) if args.declared else None
    framework_declared = read_declared(args.framework_declared) if args.framework_declared else None
    problems, shell_graph, framework_graph = check(tree, declared, framework_declared)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    shell_edges = sum(len(v) for v in shell_graph.values())
    framework_edges = sum(len(v) for v in framework_graph.values())
    print(f"module graph: {len(shell_graph)} src modules ({shell_edges} links), "
          f"{len(framework_graph)} framework modules ({framework_edges} links), no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
