#!/usr/bin/env python3
"""Writes seed inputs for fuzz_url_pattern from a URL pattern test-data file.

Usage: make_url_pattern_seeds.py <urlpatterntestdata.json> <output folder>

Each case becomes one input in the fuzz target's format: a flag byte, then NUL-separated texts
(see fuzz_url_pattern.cpp). A missing data file leaves the folder as it is.
"""
import hashlib
import json
import os
import sys

KEYS = ("protocol", "username", "password", "hostname", "port", "pathname", "search", "hash",
        "baseURL")


def init_texts(init):
    texts = [f"{key}={init[key]}" for key in KEYS if isinstance(init.get(key), str)]
    return texts + [""]


def encode(case):
    pattern = case.get("pattern", [])
    inputs = case.get("inputs", [])
    flags = 0
    texts = []
    rest = list(pattern)
    if rest and isinstance(rest[-1], dict) and "ignoreCase" in rest[-1] and len(rest) > 1:
        if rest[-1].get("ignoreCase"):
            flags |= 1
        rest = rest[:-1]
    if not rest:
        texts += init_texts({})
        flags |= 2
    elif isinstance(rest[0], dict):
        flags |= 2
        texts += init_texts(rest[0])
    elif isinstance(rest[0], str):
        texts.append(rest[0])
        if len(rest) > 1 and isinstance(rest[1], str):
            flags |= 4
            texts.append(rest[1])
    else:
        return None
    if inputs and isinstance(inputs[0], dict):
        flags |= 8
        texts += init_texts(inputs[0])
    elif inputs and isinstance(inputs[0], str):
        texts.append(inputs[0])
        if len(inputs) > 1 and isinstance(inputs[1], str):
            flags |= 16
            texts.append(inputs[1])
    else:
        texts.append("")
    return bytes([flags]) + b"\0".join(text.encode("utf-8", "surrogatepass") for text in texts)


def main():
    source, folder = sys.argv[1], sys.argv[2]
    if not os.path.exists(source):
        return 0
    os.makedirs(folder, exist_ok=True)
    with open(source, encoding="utf-8") as handle:
        cases = json.load(handle)
    written = 0
    for case in cases:
        if not isinstance(case, dict):
            continue
        data = encode(case)
        if data is None:
            continue
        name = hashlib.sha1(data).hexdigest()
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        written += 1
    print(f"{written} seeds in {folder}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
