#!/usr/bin/env python3
"""Checks that the library graph is acyclic from the bottom up.

usage: scripts/check_layers.py BUILD_DIR

Reads BUILD_DIR/layers.tsv (written by vpn/CMakeLists.txt: per library its files,
the libraries it links, its folder and its sources) and
BUILD_DIR/http_module_interfaces.tsv (written by vpn/Common/Http/Module: the
libraries of the HTTP module and the headers of theirs that the program side may
include), then
  1. the declared link graph between the project's libraries has no cycle;
  2. no library uses a symbol (nm) that only a library outside its own link
     closure defines, so no library reaches up to one above it;
  3. every project header that a library's file includes ("...") belongs to a
     library in the includer's link closure, or is one of the HTTP module's
     declared interface headers: a header-only type or an inline member reaches
     up as surely as a symbol, but leaves none for the second check to see.
Exits 1 and lists every offending symbol and include otherwise.

A file belongs to the library that lists it as a source; a header without a
source of the same name belongs to the library of its folder (the nearest folder
with a CMakeLists.txt), and the project-wide headers of vpn/include to
vqc_foundation, which exports that folder. A folder of a target outside the graph
(the module's entry, the example program) owns its files for no library.
"""
import re
import subprocess
import sys
from pathlib import Path

STRONG = set('TDBRtdbr')  # text, data, bss, read-only: the definition's owner
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SHARED_HEADERS = ('include', 'vqc_foundation')  # folder below vpn/, its library


class Library:
    def __init__(self, fields):
        name, paths, deps, folder, sources = (fields + [''] * 5)[:5]
        self.name = name
        self.files = [p for p in paths.split(';') if p]
        self.deps = [d for d in deps.split(';') if d]
        self.folder = Path(folder)
        self.sources = [(self.folder / s).resolve() for s in sources.split(';') if s]


def read_graph(build):
    libraries = {}
    for line in (Path(build) / 'layers.tsv').read_text().splitlines():
        library = Library(line.split('\t'))
        libraries[library.name] = library
    graph = {name: [d for d in library.deps if d in libraries] for name, library in libraries.items()}
    return graph, libraries


def read_module(build):
    fields = dict(line.split('\t', 1) for line in (Path(build) / 'http_module_interfaces.tsv').read_text().splitlines())
    return set(filter(None, fields['libraries'].split(';'))), set(filter(None, fields['headers'].split(';')))


def find_cycle(graph):
    state = {}

    def visit(node, path):
        state[node] = 'open'
        for dep in graph[node]:
            if state.get(dep) == 'open':
                return path + [node, dep]
            if dep not in state:
                cycle = visit(dep, path + [node])
                if cycle:
                    return cycle
        state[node] = 'done'
        return None

    for node in graph:
        if node not in state:
            cycle = visit(node, [])
            if cycle:
                return cycle
    return None


def closure(graph, node):
    seen, stack = set(), list(graph[node])
    while stack:
        dep = stack.pop()
        if dep not in seen:
            seen.add(dep)
            stack.extend(graph[dep])
    return seen


def symbols(paths):
    defined, undefined = set(), set()
    out = subprocess.run(['nm', '-g', '--format=posix', *paths], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 2 or line.endswith(':'):
            continue
        name, kind = parts[0], parts[1]
        if kind == 'U':
            undefined.add(name)
        elif kind in STRONG:
            defined.add(name)
    return defined, undefined


def check_symbols(graph, libraries):
    owners, uses = {}, {}
    for name, library in libraries.items():
        defined, uses[name] = symbols(library.files)
        for symbol in defined:
            owners.setdefault(symbol, set()).add(name)
    failures = 0
    for name in graph:
        allowed = closure(graph, name) | {name}
        for symbol in sorted(uses[name]):
            owning = owners.get(symbol)
            if owning and not owning & allowed:
                failures += 1
                print(f'check_layers: {name} uses {symbol} of {", ".join(sorted(owning))}, which is not below it')
    return failures


class Owners:
    """Which library a file of the source tree belongs to."""

    def __init__(self, libraries, root):
        self.root = root
        self.by_source = {source: name for name, library in libraries.items() for source in library.sources}
        self.by_folder = {library.folder.resolve(): name for name, library in libraries.items()}
        self.shared = (root / SHARED_HEADERS[0]).resolve()

    def __call__(self, path):
        if path in self.by_source:
            return self.by_source[path]
        for source in path.parent.glob(path.stem + '.c*'):
            if source in self.by_source:
                return self.by_source[source]
        if path.parent == self.shared:
            return SHARED_HEADERS[1]
        folder = path.parent
        while folder != self.root and not (folder / 'CMakeLists.txt').exists():
            folder = folder.parent
        return self.by_folder.get(folder)


def includes(path, root):
    """The project files a file includes: looked up beside it, then from vpn/ and
    vpn/include, as the compiler does; other quoted includes are not ours."""
    for written in INCLUDE.findall(path.read_text(errors='replace')):
        for base in (path.parent, root, root / SHARED_HEADERS[0]):
            candidate = (base / written).resolve()
            if candidate.is_file():
                yield written, candidate
                break


def check_includes(graph, libraries, module_libraries, interfaces, root):
    owner = Owners(libraries, root)
    files = {}
    for path in sorted(root.rglob('*')):
        if path.suffix in ('.h', '.hpp', '.c', '.cc', '.cpp') and path.is_file():
            name = owner(path.resolve())
            if name in graph:
                files.setdefault(name, []).append(path.resolve())
    failures = 0
    for name in graph:
        allowed = closure(graph, name) | {name}
        for path in files.get(name, []):
            for written, included in includes(path, root):
                included_owner = owner(included)
                if included_owner in allowed:
                    continue
                relative = included.relative_to(root).as_posix()
                if included_owner in module_libraries and relative in interfaces:
                    continue
                failures += 1
                where = f'of {included_owner}, which is not below it' if included_owner else 'of no library'
                print(f'check_layers: {name}: {path.relative_to(root.parent)} includes "{written}" {where}')
    for header in sorted(interfaces):
        path = (root / header).resolve()
        if not path.is_file() or owner(path) not in module_libraries:
            failures += 1
            print(f'check_layers: declared module interface {header} is no header of a module library')
    return failures


def main(build):
    graph, libraries = read_graph(build)
    cycle = find_cycle(graph)
    if cycle:
        print('check_layers: the link graph has a cycle: ' + ' -> '.join(cycle))
        return 1
    module_libraries, interfaces = read_module(build)
    root = Path(__file__).resolve().parent.parent / 'vpn'
    symbol_failures = check_symbols(graph, libraries)
    include_failures = check_includes(graph, libraries, module_libraries, interfaces, root)
    if symbol_failures or include_failures:
        print(f'check_layers: {symbol_failures} upward use(s), {include_failures} include fault(s)')
        return 1
    print(f'check_layers: {len(graph)} libraries, acyclic, no upward use or include')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else 'build'))
