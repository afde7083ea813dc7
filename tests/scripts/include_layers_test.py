#!/usr/bin/env python3
"""The service's sources include only downward: a lower layer never includes a
higher one, and the HTTP frame never reaches into the database or the API's
own handlers. Each file's layer is given by its path below src/; a file may
include headers of its own layer or a lower one."""
import os
import re
import sys

# Lowest first. A path belongs to the first entry that is a prefix of it.
LAYERS = [
    ("text/", 0), ("logging/", 0), ("records/", 0), ("config/", 0),
    ("database/connection", 1), ("database/operation", 1),
    ("database/lease", 2),
    ("database/statement", 3),
    ("database/store", 4),
    ("database/database", 5),
    ("database/", 6),                 # the stores, one directory each
    ("endpoints/http/", 7),           # the HTTP frame
    ("endpoints/flows", 8),
    ("endpoints/endpoints", 10),      # the route table, above every handler
    ("endpoints/", 9),                # the handlers, one directory each
    ("main.cpp", 11),
]
# What the frame must never see, whatever the ranks say.
FORBIDDEN = [("endpoints/http/", "database/")]


def layer(path):
    for prefix, rank in LAYERS:
        if path.startswith(prefix):
            return rank
    raise SystemExit(f"no layer for {path}: add it to LAYERS")


def main(src):
    problems = []
    for directory, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".cpp", ".hpp")) or name == "pch.hpp":
                continue
            path = os.path.relpath(os.path.join(directory, name), src)
            with open(os.path.join(src, path), encoding="utf-8") as f:
                included = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
            for target in included:
                if layer(target) > layer(path):
                    problems.append(f"{path} (layer {layer(path)}) includes {target} (layer {layer(target)})")
                for low, high in FORBIDDEN:
                    if path.startswith(low) and target.startswith(high):
                        problems.append(f"{path} includes {target}: the HTTP frame knows nothing of the database")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../../src")))
