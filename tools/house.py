#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The house check: the folders of src/ are rooms on floors, their #include "..." lines arrows.

  tools/house.py            checks the house; fails (exit 1) naming each fault
  tools/house.py --print    draws the house first: rooms by floor, arrows between rooms,
                            and the file-level arrows inside each room
  tools/house.py --src DIR  checks another tree laid out as src/ (the house check's own tests)

Faults:
  - an arrow that does not run down a floor: a lower room including a higher one, or a room
    including its neighbour on the same floor (app and cli, cipher and fileio);
  - a header private to src/cipher (Qt Qml, SpiderMonkey, OpenSSL) included by another room;
  - a cycle in the file-level include graph of any room (X.h and X.cpp are one node;
    subfolders such as protect/formats/ belong to their room);
  - an include naming a room the house does not know;
  - a source file longer than MAX_LINES lines (a reader should hold a file in their head).
"""
import argparse
import pathlib
import re
import sys

# Higher numbers are higher floors. Rooms on one floor may not include each other. base is the
# basement under both ground rooms: header-only helpers every room may use.
FLOORS = {"app": 2, "cli": 2, "protect": 1, "cipher": 0, "fileio": 0, "base": -1}
# The longest a source file may be.
MAX_LINES = 600
# Libraries whose headers only src/cipher may include (its library links them privately).
CIPHER_PRIVATE = re.compile(r"<(QtQml/|QJS|QQml|jsapi\.h|js/|mozilla/|openssl/)")
INCLUDE = re.compile(r'^\s*#\s*include\s+(["<])([^">]+)[">]')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def node_of(path, src):
    """The node of a file: its path under src/ without suffix, so X.h and X.cpp are one."""
    return path.relative_to(src).with_suffix("").as_posix()


def resolve(name, including, src):
    """The file a quoted include names: beside the including file first, then under src/."""
    for base in (including.parent, src):
        candidate = (base / name).resolve()
        if candidate.is_file():
            return candidate
    return None


def read_arrows(src):
    """(file arrows as (from node, to node, where)), (private includes as (room, where, header)), unresolved,
    (files over MAX_LINES as (where, lines))."""
    arrows, private, unresolved, long_files = [], [], [], []
    for path in sorted(p for p in src.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file()):
        room = path.relative_to(src).parts[0]
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        if len(lines) > MAX_LINES:
            long_files.append((path.relative_to(src.parent).as_posix(), len(lines)))
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            where = f"{path.relative_to(src.parent).as_posix()}:{number}"
            quote, name = match.groups()
            if quote == "<":
                if room != "cipher" and CIPHER_PRIVATE.match("<" + name):
                    private.append((room, where, name))
                continue
            target = resolve(name, path, src)
            if target is None or src.resolve() not in target.parents:
                if "/" in name and name.split("/")[0] not in FLOORS:
                    unresolved.append((where, name))
                continue
            arrows.append((node_of(path.resolve(), src.resolve()), node_of(target, src.resolve()), where))
    return arrows, private, unresolved, long_files


def room_of(node):
    return node.split("/")[0]


def cycles(nodes, edges):
    """Strongly connected components with more than one node (Tarjan), each as a sorted list."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def cycle_path(component, edges):
    """One closed walk through a component, to show the cycle rather than just its members."""
    members = set(component)
    start = component[0]
    path, seen = [start], {start}
    while True:
        following = sorted(w for w in edges.get(path[-1], ()) if w in members)
        back = [w for w in following if w == start]
        fresh = [w for w in following if w not in seen]
        if back and (len(path) > 1):
            return path + [start]
        if not fresh:
            return path + [following[0]] if following else path
        path.append(fresh[0])
        seen.add(fresh[0])


def draw(rooms, room_arrows, file_edges):
    print("The house (higher floors on top; arrows are #include lines between rooms):")
    for floor in sorted(set(FLOORS.values()), reverse=True):
        here = [r for r in sorted(rooms) if FLOORS.get(r) == floor]
        print(f"  floor {floor}: " + "   ".join(f"[{r}]" for r in here))
    unknown = sorted(r for r in rooms if r not in FLOORS)
    if unknown:
        print("  no floor: " + "   ".join(f"[{r}]" for r in unknown))
    print()
    for (a, b), count in sorted(room_arrows.items(), key=lambda item: (-FLOORS.get(item[0][0], 9), item[0])):
        direction = "down" if FLOORS.get(a, -1) > FLOORS.get(b, 99) else "UP OR ACROSS"
        print(f"  {a:8} -> {b:8} {count:3} includes  ({direction})")
    for room in sorted(rooms):
        inside = sorted((a, b) for a, targets in file_edges.items() for b in targets
                        if room_of(a) == room and room_of(b) == room)
        if not inside:
            continue
        print(f"\nInside {room}/ (file-level, X.h and X.cpp as one node):")
        for a, b in inside:
            print(f"  {a[len(room) + 1:]} -> {b[len(room) + 1:]}")
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--print", action="store_true", help="draw the house before checking it")
    parser.add_argument("--src", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent / "src")
    options = parser.parse_args()
    src = options.src.resolve()
    if not src.is_dir():
        print(f"house: {src}: no such folder", file=sys.stderr)
        return 2

    arrows, private, unresolved, long_files = read_arrows(src)
    rooms = {p.name for p in src.iterdir() if p.is_dir()}
    file_edges, room_arrows, nodes = {}, {}, set()
    for a, b, _ in arrows:
        nodes.update((a, b))
        if a != b:
            file_edges.setdefault(a, set()).add(b)
        if room_of(a) != room_of(b):
            key = (room_of(a), room_of(b))
            room_arrows[key] = room_arrows.get(key, 0) + 1
    if options.print:
        draw(rooms, room_arrows, file_edges)

    faults = []
    for room in sorted(rooms - FLOORS.keys()):
        faults.append(f"src/{room}/ has no floor: add it to FLOORS in tools/house.py")
    for a, b, where in arrows:
        ra, rb = room_of(a), room_of(b)
        if ra == rb or ra not in FLOORS or rb not in FLOORS:
            continue
        if FLOORS[rb] > FLOORS[ra]:
            faults.append(f"{where}: {ra} (floor {FLOORS[ra]}) includes {b} of the floor above ({rb}, floor {FLOORS[rb]})")
        elif FLOORS[rb] == FLOORS[ra]:
            faults.append(f"{where}: {ra} includes {b} of its neighbour {rb} on the same floor")
    for room, where, header in private:
        faults.append(f"{where}: {room} includes <{header}>, which only src/cipher may use")
    for where, name in unresolved:
        faults.append(f'{where}: "{name}" names no room of src/')
    for where, lines in long_files:
        faults.append(f"{where} has {lines} lines, more than {MAX_LINES}: split it")
    for room in sorted(rooms):
        inside = {a: {b for b in targets if room_of(b) == room}
                  for a, targets in file_edges.items() if room_of(a) == room}
        for component in cycles({n for n in nodes if room_of(n) == room}, inside):
            walk = " -> ".join(cycle_path(component, inside))
            faults.append(f"include cycle inside src/{room}/ among {', '.join(component)}: {walk}")

    for fault in faults:
        print(f"house: {fault}", file=sys.stderr)
    if faults:
        return 1
    print(f"house: {len(rooms)} rooms, {len(room_arrows)} arrows between rooms, all down; no include cycle "
          f"in any room; no source file over {MAX_LINES} lines")
    return 0


if __name__ == "__main__":
    sys.exit(main())
