#!/usr/bin/env python3
"""Include arrows and circles of the client and the server, from the code.

Counts the arrows between modules (a module is a .h with its .cpp) of each
program, lists every circle (modules that reach each other through
includes), and for the server checks that every include runs down its
rooms, in this order from the bottom:

  base, store, protocol, net, auth, bus, game, web, app

With --check PROGRAM... it exits 1 when one of those programs has a circle
or the server an upward include, so the build's tests keep the layout as
it is.
"""
import argparse
import collections
import os
import re
import sys

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SERVER_ROOMS = ["base", "store", "protocol", "net", "auth", "bus", "game", "web", "app"]
INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)


def modules(root, strip_prefix):
    """Module name -> set of modules it includes, within `root`."""
    graph = collections.defaultdict(set)
    for folder, _, files in os.walk(os.path.join(REPO, root)):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(folder, name)
            module = os.path.relpath(path, os.path.join(REPO, strip_prefix)).rsplit(".", 1)[0]
            graph[module]
            with open(path, encoding="utf-8") as source:
                for included in INCLUDE.findall(source.read()):
                    target = included.rsplit(".", 1)[0]
                    if target.startswith(strip_prefix.rstrip("/") + "/"):
                        target = target[len(strip_prefix.rstrip("/")) + 1:]
                    if target != module and os.path.exists(os.path.join(REPO, strip_prefix, included)):
                        graph[module].add(target)
    return graph


def circles(graph):
    """Strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in graph.get(node, ()):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return found


def upward_includes(graph):
    rank = {room: i for i, room in enumerate(SERVER_ROOMS)}
    wrong = []
    for module, targets in sorted(graph.items()):
        room = module.split("/")[0]
        for target in sorted(targets):
            target_room = target.split("/")[0]
            if room in rank and target_room in rank and rank[target_room] > rank[room]:
                wrong.append(f"{module} -> {target}")
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", nargs="+", default=[], choices=["client", "server"],
                        help="fail on a circle or an upward include in these programs")
    args = parser.parse_args()
    faults = 0
    for name, root, prefix in (("client", "client", ""), ("server", "server", "server/")):
        graph = modules(root, prefix)
        arrows = sum(len(targets) for targets in graph.values())
        found = circles(graph)
        print(f"{name}: {len(graph)} modules, {arrows} include arrows, {len(found)} circles")
        for component in found:
            print("  circle: " + " <-> ".join(component))
        upward = upward_includes(graph) if name == "server" else []
        for arrow in upward:
            print("  upward: " + arrow)
        if name in args.check:
            faults += len(found) + len(upward)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
