#!/usr/bin/env python3
"""Writes scripts/unity-groups.txt: the batches in which a batched (unity) build
compiles the engine's and the test programs' sources. A batch holds at most 16
sources of one program, and never two that define the same file-local name
(a function, constant, type, alias or macro at file scope), since a batch is
one translation unit. Sources left out compile alone. Run it again after
adding sources or file-local names; the build says which batch clashes."""
import collections, os, re, subprocess, sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGINE = "foundation audio shell world objects ai script rules net render environment interface screens".split()
BATCH = 16
PATTERNS = [
    re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|const\s+|\[\[[^\]]*\]\]\s*)*(?:[\w:<>,\*&]+\s+)+?[\*&]*(\w+)\s*\((?!\*)"),
    re.compile(r"^(?:static\s+|inline\s+)*(?:constexpr|const)\s+[\w:<>,\*& ]+?\s+[\*&]*(\w+)\s*(?:\[[^\]]*\])*\s*[={;]"),
    re.compile(r"^(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]"),
    re.compile(r"^using\s+(\w+)\s*="),
    re.compile(r"^#define\s+(\w+)"),
    re.compile(r"^(?:static\s+)?(?:std::)?[\w:<>,]+\s+(g_\w+|s_\w+|k\w+)\s*[=;({]"),
]
KEYWORDS = {"if", "for", "while", "switch", "return", "TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P"}


def local_names(path):
    names = set()
    in_enum = False
    with open(os.path.join(ROOT, path), errors="replace") as f:
        for line in f:
            # The enumerators of an unscoped enum at file scope are file-scope names too.
            if in_enum or re.match(r"^enum(?!\s+class)\b", line):
                body = line.split("{", 1)[1] if "{" in line and not in_enum else line
                in_enum = "}" not in body
                names.update(re.findall(r"(?:^|[{,])\s*(k\w+|[A-Z_][A-Z0-9_]+)\s*(?==|,|}|$)", body.split("}")[0]))
                continue
            if not line or line[0] in " \t}/":
                continue
            # Every name a constant declaration lists.
            if re.match(r"^(?:static\s+|inline\s+)*(?:constexpr|const)\b", line):
                names.update(re.findall(r"(\w+)\s*(?:\[[^\]]*\])*\s*=(?!=)", line.split(";")[0]))
            head = line.split("(")[0].split("=")[0].split()
            if head and "::" in head[-1]:
                continue  # a member or a name of another namespace
            for p in PATTERNS:
                m = p.match(line)
                if m and m.group(1) not in KEYWORDS:
                    names.add(m.group(1))
            # A using-directive changes how every later source of a batch reads.
            if line.startswith("using namespace"):
                names.add("<using namespace>")
    return names


HEADER_NAMES = {}


def seen_names(src):
    """The file's own names and those of the project headers it includes: a
    name of one source's file scope clashes with any of these in another."""
    names = set()
    with open(os.path.join(ROOT, src), errors="replace") as f:
        for header in re.findall(r'^#include "([^"]+)"', f.read(), re.M):
            if header not in HEADER_NAMES:
                path = os.path.join(ROOT, header)
                HEADER_NAMES[header] = local_names(header) if os.path.isfile(path) else set()
            names |= HEADER_NAMES[header]
    return names


def group(program, sources, out):
    batches = []  # sources, their own names, every name they see
    for src in sorted(sources):
        own = local_names(src)
        if "<using namespace>" in own:
            continue
        seen = own | seen_names(src)
        for batch in batches:
            if len(batch[0]) < BATCH and not (batch[1] & seen) and not (batch[2] & own):
                batch[0].append(src)
                batch[1].update(own)
                batch[2].update(seen)
                break
        else:
            batches.append(([src], set(own), set(seen)))
    for i, (srcs, _, _) in enumerate(batches):
        if len(srcs) > 1:
            for s in srcs:
                out.append(f"{program}_{i} {s}")


def tracked(pattern):
    return subprocess.run(["git", "ls-files", pattern], cwd=ROOT, capture_output=True, text=True, check=True).stdout.split()


out = ["# Written by scripts/unity-groups.py: batch, source."]
group("engine", [s for d in ENGINE for s in tracked(f"{d}/*.cpp")], out)
for d in sorted(os.listdir(os.path.join(ROOT, "tests"))):
    if os.path.isdir(os.path.join(ROOT, "tests", d)):
        srcs = [s for s in tracked(f"tests/{d}/*.cpp") if not s.endswith("PixelTest.cpp") and not s.endswith("RecordingDevice.cpp")]
        group(f"test_{d}", srcs, out)
with open(os.path.join(ROOT, "scripts", "unity-groups.txt"), "w") as f:
    f.write("\n".join(out) + "\n")
