#!/usr/bin/env python3
# Instructions per markup event in the library's front end, from a callgrind
# profile of a real conversion. Not run by CI. Usage:
#   cmake -S . -B build-prof -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g
#   cmake --build build-prof --target xps2spdl-cli
#   valgrind --tool=callgrind --callgrind-out-file=cg.out \
#       build-prof/tools/xps2spdl ../shared/corpus/outline.xps -o /tmp/out
#   bench/callgrind_frontend.py cg.out [ROWS]
# Events: the calls of XPSStartElem, XPSReadAtt and XPSEndElem from the host.
# Front end: src/markup, src/model, src/api, src/displaylist, src/base, the
# brush records and the paint runner; each instruction counts for the source
# file it came from (code inlined from a front-end header counts as front
# end). Its cost: its own instructions, its calls into libc and what its host
# memory calls (HostAllocateChecked ... HostFreeBlock) cost, host callbacks
# included. The engine (fonts, scan, geometry, stroke, painters, off-screen,
# colour, text) and the host's loaders are left out.
import collections
import re
import sys


def parse(path):
    """excl[(fn, file)], calls[(fn, file, callee)] = [count, inclusive], fnobj, fnfile."""
    files = {}; fns = {}; objs = {}
    excl = collections.Counter(); calls = collections.defaultdict(lambda: [0, 0])
    fnobj = {}; fnfile = {}
    cur_fn = None; base = None; cur = None; ob = None; cob = None; cfn = None; pending = None
    def name(table, s):
        m = re.match(r'\((\d+)\)(?: (.*))?', s)
        if m:
            if m.group(2) is not None: table[m.group(1)] = m.group(2)
            return table[m.group(1)]
        return s
    with open(path) as f:
        for line in f:
            line = line.rstrip('\n')
            if not line: continue
            c = line[0]
            if c.isdigit() or c in '+-*':
                parts = line.split()
                cost = int(parts[1]) if len(parts) > 1 else 0
                if pending is not None:
                    k = (cur_fn, cur, pending[0]); calls[k][0] += pending[1]; calls[k][1] += cost; pending = None
                else: excl[(cur_fn, cur)] += cost
                continue
            if line.startswith('fl='): base = cur = name(files, line[3:]); continue
            if line.startswith('fi=') or line.startswith('fe='): cur = name(files, line[3:]); continue
            if line.startswith('ob='): ob = name(objs, line[3:]); continue
            if line.startswith('fn='): cur_fn = name(fns, line[3:]); cur = base; fnobj.setdefault(cur_fn, ob); fnfile.setdefault(cur_fn, base); continue
            if line.startswith('cfl=') or line.startswith('cfi='): name(files, line[4:]); continue
            if line.startswith('cob='): cob = name(objs, line[4:]); continue
            if line.startswith('cfn='): cfn = name(fns, line[4:]); continue
            if line.startswith('calls='):
                pending = (cfn, int(line[6:].split()[0])); fnobj.setdefault(cfn, cob if cob else ob); cob = None; continue
    return excl, calls, fnobj, fnfile


excl, calls, fnobj, fnfile = parse(sys.argv[1])
FRONT = ('src/markup/', 'src/model/', 'src/api/', 'src/displaylist/', 'src/base/', 'src/brush/paint_pipeline', 'src/brush/brush_record', 'src/brush/current_brush', 'src/brush/brush.h')
def short(b):
    m = re.search(r'(\w+)\(', b.replace('(anonymous namespace)', 'anon')); return m.group(1) if m else b
def is_lib(fn): return 'libxps2spdl' in (fnobj.get(fn) or '')
WRAP = ('HostAllocateChecked', 'HostAllocateZeroed', 'HostReallocateChecked', 'HostFreeBlock')
FRONT_HEADERS = ('src/displaylist/displaylist.h', 'src/brush/paint_pipeline.h', 'src/model/model.h', 'src/markup/markup.h', 'src/markup/dispatch.h')
def is_wrap(fn): return is_lib(fn) and short(fn) in WRAP
def front_fn(fn): return is_lib(fn) and not is_wrap(fn) and any(x in (fnfile.get(fn) or '') for x in FRONT)
# a cost line is front-end when its function is, or when it is inlined from a front-end header
def front_line(fn, f): return front_fn(fn) or (is_lib(fn) and not is_wrap(fn) and f is not None and any(x in f for x in FRONT_HEADERS))
def is_host_mem(fn): return 'xpshost' in fn and short(fn) in ('MallocAllocate', 'MallocFree', 'MallocReallocate', 'Allocate', 'Free', 'Reallocate')
def is_libc(fn):
    o = fnobj.get(fn) or ''; return 'libc.so' in o or 'libstdc++' in o or 'libm.so' in o
events = starts = 0
for (a, f, b), (n, c) in calls.items():
    if b in ('XPSStartElem', 'XPSReadAtt', 'XPSEndElem') and not is_lib(a):
        events += n; starts += n if b == 'XPSStartElem' else 0
own = collections.Counter()
for (fn, f), c in excl.items():
    if front_line(fn, f): own[(fn, f)] += c
libc = mem = 0; fe_wrap = collections.Counter(); mem_calls = collections.Counter(); edges = collections.Counter()
for (a, f, b), (n, c) in calls.items():
    if is_lib(a) and is_host_mem(b): mem_calls[short(b)] += n
    if not front_line(a, f): continue
    if is_wrap(b): mem += c; edges[(short(a), short(b))] += c; fe_wrap[short(b)] += n
    elif is_libc(b): libc += c; edges[(short(a), short(b))] += c
o = sum(own.values()); total = o + libc + mem
print(f"events {events}, elements {starts}")
print(f"front-end instructions {total:,} = {total/events:.0f}/event (own {o/events:.0f}, libc {libc/events:.0f}, host memory callbacks {mem/events:.0f})")
print(f"host memory callbacks from the library: {dict(mem_calls)}; {sum(mem_calls.values())/starts:.1f} per element")
print(f"front-end host memory calls (allocate/reallocate attempts; frees incl. null): {dict(fe_wrap)}; allocations per element {(fe_wrap['HostAllocateChecked']+fe_wrap['HostAllocateZeroed']+fe_wrap['HostReallocateChecked'])/starts:.2f}")
lib_total = sum(c for (a, f, b), (n, c) in calls.items() if not is_lib(a) and is_lib(b))
print(f"library inclusive {lib_total:,} = {lib_total/events:.0f}/event")
byfile = collections.Counter()
for (fn, f), c in own.items(): byfile[f.split('/src/')[-1]] += c
print('--- own by file'); [print(f"{c:>12,} {c/events:6.1f}  {f}") for f, c in byfile.most_common(14)]
print('--- own by function'); [print(f"{c:>12,} {c/events:6.1f}  {fn[:90]}  [{f.split('/src/')[-1]}]") for (fn, f), c in own.most_common(int(sys.argv[2]) if len(sys.argv) > 2 else 25)]
print('--- calls to libc / host memory'); [print(f"{c:>12,} {c/events:6.1f}  {a} -> {b}") for (a, b), c in edges.most_common(12)]
