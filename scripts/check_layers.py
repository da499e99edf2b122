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
  4. within the connection manager (vpn/Api/ConnectMgr, with the attempt's posture
     and certificate decisions), no file includes a file of a folder above its
     own in CONNECTMGR_ORDER, and its files form no cycle of includes or calls (a
     call: A's object uses a symbol that B's object defines).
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

# The connection manager's folders, top down: a file includes files of its own
# folder and of the folders below it only. 'ConnectMgr' is the manager itself
# (ConnectMgr.h/.cpp), '' the folder's root (the ports and values the manager
# shares with the engine), the lowest.
CONNECTMGR = 'Api/ConnectMgr'
CONNECTMGR_ORDER = ['ConnectMgr', 'Drive', 'Ssl', 'Ipsec', 'Dialogue', 'Cancel', 'Forms', 'Sso', 'Transport',
                    'Tunnel', 'ProfileSync', 'Attempt', 'Events', '']
# Files of other libraries that belong to the attempt's graph: they call back
# into it through its ports, so a cycle may run through them.
CONNECTMGR_PEERS = ('Api/Posture/AttemptPosture', 'Api/Certificates/AttemptCertificates')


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


def symbols(groups):
    """{group: (defined, undefined)}: the global symbols of each group's objects and
    archives (GROUPS maps a group to its paths), read by one nm run; nm takes a
    tenth of a second to start (it loads the linker plugins), a run per library
    or object would take seconds."""
    found = {group: (set(), set()) for group in groups}
    group_of = {path: group for group, paths in groups.items() for path in paths}
    paths = list(group_of)
    out = subprocess.run(['nm', '-g', '--format=posix', *paths], check=True, capture_output=True, text=True).stdout
    # With more than one input (or an archive) each input's symbols follow a line
    # "path:" (an archive's members' "archive[member]:").
    current = found[group_of[paths[0]]] if paths else None
    for line in out.splitlines():
        if line.endswith(':'):
            name = line[:-1]
            if name.endswith(']') and name not in group_of:
                name = name[:name.rindex('[')]
            current = found[group_of[name]]
            continue
        parts = line.split()
        if len(parts) < 2:
            continue
        name, kind = parts[0], parts[1]
        if kind == 'U':
            current[1].add(name)
        elif kind in STRONG:
            current[0].add(name)
    return found


def check_symbols(graph, libraries):
    owners, uses = {}, {}
    for name, (defined, uses[name]) in symbols({name: library.files for name, library in libraries.items()}).items():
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


def connectmgr_folder(unit):
    """The manager's folder of a unit (a path below vpn/ without suffix), None outside it."""
    if not unit.startswith(CONNECTMGR + '/'):
        return None
    rest = unit[len(CONNECTMGR) + 1:]
    if rest == 'ConnectMgr':
        return 'ConnectMgr'
    return rest.split('/')[0] if '/' in rest else ''


def object_of(library, source):
    """The object file that the library's build makes of one of its sources."""
    relative = source.relative_to(library.folder.resolve()).as_posix() + '.o'
    for path in library.files:
        if path.endswith('/' + relative):
            return Path(path)
    return Path(library.files[0]).parent / 'CMakeFiles' / f'{library.name}.dir' / relative


def connectmgr_units(libraries, root):
    """The manager's units (a source with its header of the same stem), each with its files and object."""
    by_source = {source: library for library in libraries.values() for source in library.sources}
    paths = [p for p in sorted((root / CONNECTMGR).rglob('*')) if p.suffix in ('.h', '.cpp')]
    paths += [root / (peer + suffix) for peer in CONNECTMGR_PEERS for suffix in ('.h', '.cpp')]
    units = {}
    for path in paths:
        if not path.is_file():
            continue
        unit = units.setdefault(path.relative_to(root).with_suffix('').as_posix(), {'files': [], 'object': None})
        unit['files'].append(path)
        library = by_source.get(path.resolve())
        if library:
            unit['object'] = object_of(library, path.resolve())
    return units


def connectmgr_graph(units, root):
    """A -> B with its reasons: A includes B's file, or A's object uses a symbol B's object defines."""
    edges = {unit: {} for unit in units}
    for unit, found in units.items():
        for path in found['files']:
            for written, included in includes(path, root):
                target = included.relative_to(root).with_suffix('').as_posix()
                if target in units and target != unit:
                    edges[unit].setdefault(target, set()).add(f'includes "{written}"')
    owners, uses = {}, {}
    objects = {unit: [str(found['object'])] for unit, found in units.items() if found['object']}
    for unit, (defined, uses[unit]) in symbols(objects).items():
        for symbol in defined:
            owners.setdefault(symbol, set()).add(unit)
    for unit, used in uses.items():
        for symbol in used:
            for owner in owners.get(symbol, ()):
                if owner != unit:
                    edges[unit].setdefault(owner, set()).add(f'calls {symbol}')
    return edges


def strongly_connected(edges):
    """Tarjan's strongly connected sets of more than one node."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in edges[node]:
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            members = []
            while not members or members[-1] != node:
                members.append(stack.pop())
                on_stack.discard(members[-1])
            if len(members) > 1:
                found.append(sorted(members))

    for node in edges:
        if node not in index:
            visit(node)
    return found


def demangle(reason):
    if not reason.startswith('calls '):
        return reason
    return 'calls ' + subprocess.run(['c++filt', reason[6:]], capture_output=True, text=True).stdout.strip()


def check_connectmgr(libraries, root):
    units = connectmgr_units(libraries, root)
    failures = 0
    for unit, found in units.items():
        if found['object'] and not found['object'].is_file():
            failures += 1
            print(f'check_layers: connection manager: no object {found["object"]} for {unit}: build first')
    if failures:
        return failures
    for folder in sorted({connectmgr_folder(unit) for unit in units} - set(CONNECTMGR_ORDER) - {None}):
        failures += 1
        print(f'check_layers: connection manager: the folder {folder} has no place in CONNECTMGR_ORDER')
    if failures:
        return failures
    edges = connectmgr_graph(units, root)
    for unit, targets in sorted(edges.items()):
        mine = connectmgr_folder(unit)
        for target, reasons in sorted(targets.items()):
            theirs = connectmgr_folder(target)
            if mine is None or theirs is None or not any(r.startswith('includes') for r in reasons):
                continue
            if CONNECTMGR_ORDER.index(theirs) < CONNECTMGR_ORDER.index(mine):
                failures += 1
                print(f'check_layers: connection manager: {unit} ({mine or "root"}) includes {target} '
                      f'({theirs}), a folder above its own')
    for members in strongly_connected(edges):
        failures += 1
        print(f'check_layers: connection manager: a cycle of {len(members)} files:')
        for unit in members:
            for target, reasons in sorted(edges[unit].items()):
                if target in members:
                    print(f'    {unit} -> {target}: {", ".join(sorted(demangle(r) for r in reasons))}')
    if not failures:
        print(f'check_layers: connection manager: {len(units)} files in {len(CONNECTMGR_ORDER)} folders, '
              'no include upward, no cycle of includes or calls')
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
    manager_failures = check_connectmgr(libraries, root)
    if symbol_failures or include_failures or manager_failures:
        print(f'check_layers: {symbol_failures} upward use(s), {include_failures} include fault(s), '
              f'{manager_failures} connection manager fault(s)')
        return 1
    print(f'check_layers: {len(graph)} libraries, acyclic, no upward use or include')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else 'build'))
