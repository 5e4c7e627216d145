#!/usr/bin/env python3
"""Prints engine time / baseline time for each benchmark pair, and the growth factor of the
benchmarks that double their work, from Google Benchmark JSON files.

    bench_ratios.py RESULT.json...

Times are the medians of the repetitions, in wall-clock time (several benchmarks wait on
other threads or sockets, whose work the calling thread's CPU time would not show).
"""
import json
import sys

# (path, engine benchmark, baseline benchmark[, goal]). Runs pair by their arguments: a
# baseline run with the same leading arguments, else the baseline's only run. A goal is the
# ratio the engine must not exceed.
PAIRS = [
    ("remote file service", "BM_RemoteFileServiceRead", "BM_RawLoopbackSocket", 2),
    ("debug lines", "BM_DebugRendererAddLine", "BM_PlainVectorPushLine"),
    ("debug circles of 32 segments", "BM_DebugRendererAddCircle32", "BM_PlainVectorPushCircle32"),
    ("shader optimiser forms and final pass", "BM_OptimizeAndFinalPass", "BM_DeepCopyProgram"),
    ("culling refresh, small moves", "BM_ProcessQueuedUpdatesSmallMoves", "BM_LinearEntryRewrite", 3),
    ("culling refresh, jumps", "BM_ProcessQueuedUpdatesJumps", "BM_LinearEntryRewrite", 3),
    ("culling refresh over its world-matrix reads", "BM_ProcessQueuedUpdatesSmallMoves", "BM_MovedLightsWorldMatrixRead"),
    ("culling grid point query", "BM_GridPointQuery", "BM_LinearScanPointQuery"),
    ("timers", "BM_TimerManagerInsertAndFire", "BM_MultimapInsertAndFire", 1.5),
    ("move root, read world matrices", "BM_SceneMoveRootThenReadAll", "BM_PlainAffineMultiplyLoop", 3),
    ("archive entry", "BM_ArchiveEntries", "BM_LooseFilesFread"),
    ("loose file through FileManager", "BM_LooseFilesThroughManager", "BM_LooseFilesFread"),
    ("DomXMLFile path reads", "BM_DomXMLFilePaths", "BM_TinyXMLWalk", 2),
    ("entity method wrapper", "BM_EntityMethodThroughWrapper", "BM_BareCFunctionWithMapLookup", 1.5),
    ("getWorldTranslation from Lua", "BM_GetWorldTranslationThroughWrapper", "BM_GetWorldTranslationBareMapLookup"),
    ("setTranslation from Lua", "BM_SetTranslationThroughWrapper", "BM_SetTranslationBareMapLookup"),
    ("bound global function bitAND", "BM_BitANDThroughWrapper", "BM_BitANDBareCFunction", 1.5),
    ("bound global function utf8Substr", "BM_Utf8SubstrThroughWrapper", "BM_Utf8SubstrBareCFunction"),
    ("bound function from Lua", "BM_BoundFunctionFromLua", "BM_RawCFunctionFromLua"),
    ("callFunction", "BM_CallFunctionUpdate", "BM_RawGetGlobalPcall", 1.15),
    ("scene-file load", "BM_U3MLoadBlocking", "BM_RawExpatEmptyHandlers", 1.4),
    ("CRC-64", "BM_Crc64", "BM_ZlibCrc32", 1.1),
    ("physics frame of 1,000 boxes", "BM_PhysicsContextUpdate", "BM_BulletStepSimulation", 1.1),
    ("broadphase frame of 10,000 moving boxes", "BM_Bt2BroadphaseFrame", "BM_BulletDbvtBroadphaseFrame", 1.15),
    ("vertex packing", "BM_PackVertices", "BM_MemcpyPackedBytes", 3),
    ("custom cipher", "BM_CustomCipherDecrypt", "BM_CryptoppDesEcbDecrypt"),
    ("AES-CBC cipher", "BM_AesCipherDecryptCBC", "BM_CryptoppAesCbcDecrypt"),
    ("Salsa20 cipher", "BM_Salsa20CipherDecrypt", "BM_CryptoppSalsa20"),
    ("MD5", "BM_MD5UtilComputeDigest", "BM_CryptoppMD5"),
    ("async file reader", "BM_AsyncFileReader", "BM_Fread"),
    ("Ogg decode", "BM_LoadOggDecoded", "BM_RawOvRead"),
    ("LZMA uncompress", "BM_EngineLZMAUncompress", "BM_LiblzmaRawUncompress"),
    ("zlib uncompress", "BM_EngineZlibUncompress", "BM_ZlibUncompress"),
    ("BitVector set all", "BM_BitVectorSetAll", "BM_MemsetSameSize"),
    ("BitVector copy", "BM_BitVectorCopyFrom", "BM_MemcpySameSize"),
    ("3D convex hull", "BM_ConvexHull3D", "BM_BulletHullComputer"),
    ("2D convex hull", "BM_ConvexHull2D", "BM_SortPoints2D"),
    ("call stack encode", "BM_CallStackEncode", "BM_CallStackMemcpy"),
    ("call stack decode", "BM_CallStackDecode", "BM_CallStackMemcpy"),
    ("table encode", "BM_TableEncode", "BM_TableMemcpy"),
    ("table decode", "BM_TableDecode", "BM_TableMemcpy"),
    ("FileManager read", "BM_FileManagerRead", "BM_Fread"),
    ("FileManager open", "BM_FileManagerOpen", "BM_Fopen"),
    ("PNG decode", "BM_PNGDecodeEngine", "BM_PNGDecodeLibpng"),
    ("terrain interpolated height", "BM_TerrainInterpolatedHeight", "BM_PlainLoopInterpolatedHeight", 1.3),
    ("terrain interpolated normal", "BM_TerrainInterpolatedNormal", "BM_PlainLoopInterpolatedNormal", 1.5),
    ("JPEG decode", "BM_JPEGDecodeEngine", "BM_JPEGDecodeLibjpeg"),
    ("texture file decode", "BM_TextureFileDecodeEngine", "BM_TextureFileDecodeZlib"),
    ("Lua line hook", "BM_LuaLoopWithLineHook", "BM_LuaLoopBare"),
    ("Lua memory tracker", "BM_LuaLoopWithMemoryTracker", "BM_LuaLoopBare"),
    ("matrix multiply", "BM_MultiplyMatrix", "BM_EigenMultiplyMatrix"),
    ("affine multiply", "BM_MultiplyAffineMatrix", "BM_EigenMultiplyAffine"),
    ("affine invert", "BM_InvertAffineMatrix", "BM_EigenInvertAffine"),
    ("matrix invert", "BM_InvertMatrix", "BM_EigenInvertMatrix"),
    ("transform points", "BM_TransformPoints", "BM_EigenTransformPoints"),
    ("frustum boxes", "BM_FrustumBoxes", "BM_EigenFrustumBoxes"),
    ("DDS load", "BM_LoadDDS", "BM_CopyDDSBytes"),
    ("profiler section", "BM_ProfilerSectionPair", "BM_TwoMonotonicClockReads"),
    ("random float", "BM_RandomGeneratorGetFloat", "BM_Mt19937UniformFloat"),
    ("random int", "BM_RandomGeneratorGetIntInRange", "BM_RawRand"),
    ("project point", "BM_projectPoint", "BM_glmProject"),
    ("resource cache lookup", "BM_ResourceManagerCachedLookup", "BM_StdMapFind"),
    ("script object create/delete", "BM_CreateAndDeleteFromLua", "BM_CreateAndDeleteInCpp"),
    ("shapes file load", "BM_ShapesFileLoad", "BM_ReadWholeFile"),
    ("skinning matrices", "BM_ShapeSkinningMatrices", "BM_GlmSkinningMatrices"),
    ("parse float", "BM_ParseFloat", "BM_FromCharsFloat"),
    ("parse int", "BM_ParseInt", "BM_FromCharsInt"),
    ("thread pool batch", "BM_ThreadPoolBatch", "BM_PlainQueueBatch"),
    ("console frame", "BM_ConsoleFrame", "BM_ConsoleTextPlainConcatenation", 2),
    ("thread pool wait", "BM_ThreadPoolWaitLatency", "BM_PlainQueueWaitLatency"),
    ("UTF-8 length", "BM_Utf8Length", "BM_ByteLoopCount"),
    ("UTF-8 upper case", "BM_Utf8ToUpper", "BM_ByteLoopToUpper"),
    ("vertex-cache order", "BM_OptimizeVertexCache32", "BM_InputOrderCopy"),
    ("light list build", "BM_LightListBuild", "BM_LightListBuildBaseline"),
    ("light grid fill", "BM_FillGrid", "BM_FillGridBaseline"),
    ("intermediate-code constants", "BM_AddConstant", "BM_VectorPush"),
    ("mip chain 4096 RGBA, linear", "BM_MipChainLinear", "BM_MipChainSourceMemcpy"),
    ("mip chain 4096 RGBA, sRGB", "BM_MipChainSrgb", "BM_MipChainSourceMemcpy"),
    ("render queue cull, sort, instance", "BM_RenderQueueCullSortInstance", "BM_RawSortKeys"),
    ("shader manager preprocessing, program corpus", "BM_ManagerPreprocessCorpus", "BM_CppPreprocessCorpus"),
    ("post-processing frame, every effect", "BM_PostFxFrameEveryEffect", "BM_PushAsManyCallRecords"),
    ("image overlays rendered, 100,000 quads", "BM_ImageOverlayRenders", "BM_PlainOverlayQuadVector"),
    ("shader cache start-up, shipped archive", "BM_InitShaderCacheShippedArchive", "BM_CompileSamePrograms"),
    ("shipped archive, every program fetched", "BM_InitShaderCacheThenEveryProgram", "BM_CompileSamePrograms"),
    ("stand-in mip filter, half floats", "BM_StandInMipmapsHalfFloat", "BM_StandInMipmapsFloat"),
    ("density map texel reads, chunked, 1 range", "BM_ChunkedReadValue1Range", "BM_MemcpyFlatTexels", 60),
    ("density map texel reads, chunked, 3 ranges", "BM_ChunkedReadValue3Ranges", "BM_MemcpyFlatTexels", 120),
    ("density map texel reads, bit vector", "BM_BitVectorReadValue", "BM_MemcpyFlatTexels", 30),
    ("density map raw texel writes", "BM_ChunkedRawWriteValue", "BM_MemcpyFlatTexels", 150),
    ("density map texel of an 8192 map against a 1024 one", "BM_ChunkedReadPerTexelLargeMap",
     "BM_ChunkedReadPerTexelSmallMap", 2),
]

# Benchmarks run at a count and at twice that count: the factor shows how the cost grows
# (2 is linear, 4 quadratic). A goal is the factor the benchmark must not exceed.
GROWTH = [
    ("timers", "BM_TimerGrowth"),
    ("culling refresh", "BM_CullingRefreshGrowth"),
    ("world matrices", "BM_WorldMatrixGrowth"),
    ("scene-file load", "BM_U3MLoadGrowth"),
    ("intermediate-code constants", "BM_AddConstant"),
    ("density map texel reads by rows of 4096", "BM_ChunkedReadGrowth", 2.2),
]


# Engine benchmarks against a baseline in another program, by wall time per byte processed:
# (path, engine run, baseline run, goal).
PER_BYTE = [
    ("block-cipher archive entry, 4 KB, against the cipher alone", "BM_ArchiveEntries/4096/327683",
     "BM_CustomCipherDecrypt", 3),
    ("block-cipher archive entry, 256 KB, against the cipher alone", "BM_ArchiveEntries/262144/327683",
     "BM_CustomCipherDecrypt", 3),
]


# Benchmarks held to a time budget of their own: (path, benchmark, budget in milliseconds).
BUDGETS = [
    ("sample frame on the Metal stand-in", "BM_SampleFrameOnStandIn", 1000.0 / 60.0),
    ("density map recompression of one chunk position, 3 raw ranges", "BM_CompactOne3RangeRaw", 0.03),
    ("console frame", "BM_ConsoleFrame", 0.2),
    ("console frame with the font's layout of its text", "BM_ConsoleFrameWithFont", 0.2),
]


def load_medians(path, per_byte=False):
    """name -> median wall time in nanoseconds (per byte processed with per_byte); name is
    base/args without time markers."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians = {}
    singles = {}
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    for run in doc.get("benchmarks", []):
        if run.get("error_occurred"):
            continue
        name = run.get("run_name", run["name"])
        name = "/".join(p for p in name.split("/") if p not in ("real_time", "manual_time"))
        nanos = run["real_time"] * scale[run.get("time_unit", "ns")]
        if per_byte:
            # The rate is counted over CPU time: their product is the bytes of one iteration.
            rate, cpu = run.get("bytes_per_second", 0), run.get("cpu_time", 0) * scale[run.get("time_unit", "ns")]
            if rate <= 0 or cpu <= 0:
                continue
            nanos /= rate * cpu * 1e-9
        if run.get("run_type") == "aggregate":
            if run.get("aggregate_name") == "median":
                medians[name] = nanos
        else:
            singles.setdefault(name, []).append(nanos)
    for name, times in singles.items():
        if name not in medians:
            times.sort()
            medians[name] = times[len(times) // 2]
    return medians


def split(name):
    parts = name.split("/")
    return parts[0], parts[1:]


def runs_of(medians, base):
    return {tuple(split(n)[1]): t for n, t in medians.items() if split(n)[0] == base}


def pick_baseline(args, baselines):
    if tuple(args) in baselines:
        return tuple(args)
    best, best_len = None, 0
    for cand in baselines:
        common = 0
        while common < min(len(cand), len(args)) and cand[common] == args[common]:
            common += 1
        if common > best_len:
            best, best_len = cand, common
    if best is None and len(baselines) == 1:
        best = next(iter(baselines))
    return best


def fmt_time(nanos):
    for unit, div in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if nanos >= div:
            return f"{nanos / div:.3g} {unit}"
    return f"{nanos:.3g} ns"


def label(base, args):
    return "/".join([base] + list(args))


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    # Each program's results stand alone: two programs may both name a baseline BM_Fread.
    programs = []
    per_byte = {}
    for result in argv[1:]:
        try:
            programs.append(load_medians(result))
            per_byte.update(load_medians(result, per_byte=True))
        except (OSError, ValueError, KeyError, TypeError) as err:
            print(f"bench_ratios: cannot read {result}: {err}", file=sys.stderr)
            return 1

    rows = []
    for pair, medians in ((p, m) for p in PAIRS for m in programs):
        path, engine, baseline = pair[:3]
        goal = pair[3] if len(pair) > 3 else None
        engines = runs_of(medians, engine)
        baselines = runs_of(medians, baseline)
        for args in sorted(engines, key=lambda a: [int(x) if x.isdigit() else x for x in a]):
            chosen = pick_baseline(list(args), baselines)
            if chosen is None:
                continue
            e, b = engines[args], baselines[chosen]
            rows.append((path, label(engine, args), label(baseline, chosen), fmt_time(e), fmt_time(b),
                         f"{e / b:.2f}" if b > 0 else "-") + goal_columns(e / b if b > 0 else None, goal))
    header = ("path", "engine", "baseline", "engine time", "baseline time", "ratio", "goal", "met")
    print_table(header, rows)

    byte_rows = []
    for path, engine, baseline, goal in PER_BYTE:
        e, b = per_byte.get(engine), per_byte.get(baseline)
        if e is None or b is None or b <= 0:
            continue
        byte_rows.append((path, engine, baseline, f"{e:.3g} ns", f"{b:.3g} ns", f"{e / b:.2f}")
                         + goal_columns(e / b, goal))
    if byte_rows:
        print()
        print_table(("per byte", "engine", "baseline", "engine", "baseline", "ratio", "goal", "met"), byte_rows)

    growth_rows = []
    for growth, medians in ((g, m) for g in GROWTH for m in programs):
        path, bench = growth[:2]
        goal = growth[2] if len(growth) > 2 else None
        runs = runs_of(medians, bench)
        counts = sorted((int(a[0]), a) for a in runs if a and a[0].isdigit())
        by_count = dict(counts)
        for count, args in counts:
            twice = by_count.get(count * 2)
            if twice is not None and runs[args] > 0:
                growth_rows.append((path, label(bench, args), label(bench, twice),
                                    fmt_time(runs[args]), fmt_time(runs[twice]),
                                    f"{runs[twice] / runs[args]:.2f}") + goal_columns(runs[twice] / runs[args], goal))
    if growth_rows:
        print()
        print_table(("growth", "count n", "count 2n", "time n", "time 2n", "factor", "goal", "met"), growth_rows)

    budget_rows = []
    for (path, bench, budget_ms), medians in ((b, m) for b in BUDGETS for m in programs):
        for args, nanos in sorted(runs_of(medians, bench).items()):
            budget_rows.append((path, label(bench, args), fmt_time(nanos), fmt_time(budget_ms * 1e6),
                                "yes" if nanos <= budget_ms * 1e6 else "NO"))
    if budget_rows:
        print()
        print_table(("budget", "benchmark", "time", "budget", "within"), budget_rows)
    return 0


def goal_columns(ratio, goal):
    if goal is None:
        return ("", "")
    return (f"{goal:g}", "-" if ratio is None else ("yes" if ratio <= goal else "NO"))


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
