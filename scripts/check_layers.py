#!/usr/bin/env python3
"""Checks that the library graph is acyclic from the bottom up.

usage: scripts/check_layers.py BUILD_DIR

Reads BUILD_DIR/layers.tsv (written by vpn/CMakeLists.txt: per library its files
and the libraries it links), then
  1. the declared link graph between the project's libraries has no cycle;
  2. no library uses a symbol (nm) that only a library outside its own link
     closure defines, so no library reaches up to one above it.
Exits 1 and lists every offending symbol otherwise.
"""
import subprocess
import sys
from pathlib import Path

STRONG = set('TDBRtdbr')  # text, data, bss, read-only: the definition's owner


def read_graph(build):
    graph, files = {}, {}
    for line in (Path(build) / 'layers.tsv').read_text().splitlines():
        name, paths, deps = (line.split('\t') + ['', ''])[:3]
        graph[name] = [d for d in deps.split(';') if d]
        files[name] = [p for p in paths.split(';') if p]
    for name in graph:
        graph[name] = [d for d in graph[name] if d in graph]
    return graph, files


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


def main(build):
    graph, files = read_graph(build)
    cycle = find_cycle(graph)
    if cycle:
        print('check_layers: the link graph has a cycle: ' + ' -> '.join(cycle))
        return 1
    owners, uses = {}, {}
    for name, paths in files.items():
        defined, uses[name] = symbols(paths)
        for symbol in defined:
            owners.setdefault(symbol, set()).add(name)
    failures = 0
    for name in graph:
        allowed = closure(graph, name) | {name}
        for symbol in sorted(uses[name]):
            libraries = owners.get(symbol)
            if libraries and not libraries & allowed:
                failures += 1
                print(f'check_layers: {name} uses {symbol} of {", ".join(sorted(libraries))}, which is not below it')
    if failures:
        print(f'check_layers: {failures} upward use(s)')
        return 1
    print(f'check_layers: {len(graph)} libraries, acyclic, no upward use')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else 'build'))
