#!/usr/bin/env python3
"""Prints engine time / baseline time for each benchmark pair, and the growth factor of the
benchmarks that double their work, from Google Benchmark JSON files.

    bench_ratios.py RESULT.json...

Files in one folder are one run; with several folders (BENCH_RUNS > 1) each row shows the
median ratio and the spread over the runs, and a goal is met only when every run meets it.
Times are the medians of the repetitions, in wall-clock time (several benchmarks wait on
other threads or sockets, whose work the calling thread's CPU time would not show).
A benchmark that fails its check (the engine and its baseline giving different results) is
listed at the end, and the exit status is 1.
"""
import json
import os
import sys

# One entry per pair: (path, engine benchmark, baseline benchmark[, goal]). Runs pair by their
# arguments: a baseline run with the same leading (else trailing) arguments, else the
# baseline's only run; an engine name with arguments ("BM_X/4096") takes only those runs. A
# goal is the ratio the engine must not exceed, in every run. Goals live here only. A name
# "BM_X.counter" is the counter of BM_X, nanoseconds of one side of a pair that BM_X times in
# turns within one loop.
PAIRS = [
    ("remote file service, one 8 MB read", "BM_RemoteFileServiceRead/8388608", "BM_RawLoopbackSocket", 2),
    ("remote file service, open, read and close of a 4 KB file, against one raw round trip",
     "BM_RemoteFileServiceRead/4096", "BM_RawLoopbackRoundTrip", 2),
    ("remote file service without prefetch, one 8 MB read", "BM_RemoteFileServiceReadNoPrefetch/8388608",
     "BM_RawLoopbackSocket"),
    ("remote file service without prefetch, a 4 KB file in two round trips, against one raw round trip",
     "BM_RemoteFileServiceReadNoPrefetch/4096", "BM_RawLoopbackRoundTrip"),
    ("debug lines", "BM_DebugRendererAddLine", "BM_PlainVectorPushLine"),
    ("Metal stand-in draws of a 1280 x 720 scene, against llvmpipe with as many threads", "BM_StandInDrawScene",
     "BM_LlvmpipeDrawScene", 2),
    ("debug circles of 32 segments", "BM_DebugRendererAddCircle32", "BM_PlainVectorPushCircle32"),
    ("shader optimiser forms and final pass", "BM_OptimizeAndFinalPass", "BM_DeepCopyProgram"),
    ("culling refresh, small moves", "BM_ProcessQueuedUpdatesSmallMoves", "BM_LinearEntryRewrite", 3),
    ("culling refresh, jumps, against a plain grid of the same cells rebuilt from the moved entries",
     "BM_ProcessQueuedUpdatesJumps", "BM_FlatGridJumps", 3),
    ("culling refresh, jumps, against the flat rewrite of small moves (no cell changes)",
     "BM_ProcessQueuedUpdatesJumps", "BM_LinearEntryRewrite"),
    ("culling refresh over its world-matrix reads", "BM_ProcessQueuedUpdatesSmallMoves", "BM_MovedLightsWorldMatrixRead"),
    ("culling grid point query", "BM_GridPointQuery", "BM_LinearScanPointQuery"),
    ("timers", "BM_TimerManagerInsertAndFire", "BM_MultimapInsertAndFire", 1.5),
    ("move root, read world matrices", "BM_SceneMoveRootThenReadAll", "BM_PlainAffineMultiplyLoop", 3),
    ("archive entry", "BM_ArchiveEntries", "BM_LooseFilesFread"),
    ("loose file through FileManager", "BM_LooseFilesThroughManager", "BM_LooseFilesFread"),
    ("DomXMLFile path reads", "BM_DomXMLFilePaths", "BM_TinyXMLWalk", 2),
    ("foliage type of 16 layers, 8 states, 2 shapes of 3 LODs, against loading its file alone",
     "BM_FoliageTypeLoadFromXml", "BM_DomXMLFileLoadFoliageType", 3),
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
    ("physics debug view of 1,000 hull bodies with the edge cache warm, against computing each hull",
     "BM_PhysicsDebugViewWarmHulls", "BM_BulletHullComputePerBody", 0.05),
    ("physics frame of 1,000 hull bodies with the debug view off, against no debug renderer, frames taken in turns",
     "BM_PhysicsFramesViewOffAndNoRenderer.viewOffNs", "BM_PhysicsFramesViewOffAndNoRenderer.noRendererNs", 1.01),
    ("10^4 raycastClosest from Lua over 1,000 static boxes, against raw rayTest with the closest callback",
     "BM_RaycastClosestFromLua", "BM_RawRayTestClosest", 1.5),
    ("raycastAll with a Lua callback per hit, against the stock all-hits ray test and a lua_pcall per hit",
     "BM_RaycastAllLuaCallback", "BM_RawRayTestAllWithPcall", 1.3),
    ("10^6 getLinearVelocity and addForce from Lua, against bare lua_CFunctions with an unordered_map lookup",
     "BM_GetLinearVelocityAndAddForce", "BM_BareVelocityAndForceMapLookup", 1.5),
    ("vehicle frame of 50 four-wheeled vehicles from Lua, 10^6 calls, against bare map-lookup functions",
     "BM_VehicleFrameFromLua", "BM_VehicleFrameBareMapLookup", 1.5),
    ("physics step of 50 script-built vehicles, against 50 stock btRaycastVehicles", "BM_VehicleStep",
     "BM_RawRaycastVehicleStep", None),
    ("trigger pass over 1,000 trigger pairs, against one contactPairTest per pair", "BM_TriggerPass",
     "BM_RawContactPairTestPerTrigger", 0.2),
    ("one character controller move, against btKinematicCharacterController::playerStep",
     "BM_CharacterControllerMove", "BM_BulletKinematicPlayerStep", 1.5),
    ("four-wheel contact update on a mesh, against four stock convex sweeps", "BM_VehicleContactsMesh",
     "BM_StockConvexSweepsMesh", 1.5),
    ("four-wheel contact update on a heightfield, against four stock convex sweeps", "BM_VehicleContactsHeightfield",
     "BM_StockConvexSweepsHeightfield", 1.5),
    ("step of a four-wheel car with a differential on a heightfield, against Bullet's btRaycastVehicle",
     "BM_VehicleStepHeightfield", "BM_StockRaycastVehicleStepHeightfield", 3),
    ("physics frame of 1,000 rigid-body box nodes resting on a floor node", "BM_RigidBodyFrame",
     "BM_StockRigidBodyStepSimulation", 1.15),
    ("step of a chain of 100 hinged boxes, against Bullet's six-axis spring constraint", "BM_JointChainD6Joint",
     "BM_JointChainStockSixAxis", 1.2),
    ("tip collision map of 128 x 128 pixels over 200 boxes and a heightfield, against stock contact tests",
     "BM_TerrainTipCollisionMap", "BM_BulletContactTestPerPixel", 1.5),
    ("closest ray over 1,000 boxes on a 1025 field", "BM_ContextRaycastClosest", "BM_BulletRayTestClosest", 1.2),
    ("precipitation drops against the low-resolution collision (64 x 64 window, 5 spheres), against stock closest"
     " rays among 1,000 boxes on a 1025 field", "BM_LowResRaycast", "BM_BulletRayTestDrops", 0.1),
    ("all hits of a ray, sorted, over 1,000 boxes on a 1025 field", "BM_ContextRaycastAllHits",
     "BM_BulletRayTestAllHits", 1.3),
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
    ("script density-map modifier executeSet over 24 texels, against the engine operation",
     "BM_DensityMapModifierLuaSet24Texels", "BM_DensityMapModifierSet24Texels", 1.5),
    ("BitVector copy", "BM_BitVectorCopyFrom", "BM_MemcpySameSize"),
    ("script executeGet over a whole 4096 chunked map of 3 ranges, against the same from C++",
     "BM_ScriptExecuteGetWholeMap", "BM_CppExecuteGetWholeMap", 1.05),
    ("script executeGet over a whole 4096 chunked map, against a memcpy of its texels",
     "BM_ScriptExecuteGetWholeMap", "BM_MemcpyBigMapTexels"),
    ("script executeAdd over a whole 4096 chunked map of 3 ranges, against the same from C++",
     "BM_ScriptExecuteAddWholeMap", "BM_CppExecuteAddWholeMap", 1.05),
    ("script executeAdd over a whole 4096 chunked map, against a memcpy of its texels",
     "BM_ScriptExecuteAddWholeMap", "BM_MemcpyBigMapTexels"),
    ("script getBitVectorMapParallelogram over a 1024 map of 12 channels, against the same from C++",
     "BM_ScriptBitVectorParallelogram", "BM_CppBitVectorParallelogram", 1.05),
    ("script getBitVectorMapParallelogram over a 1024 map of 12 channels, against a memcpy of its bytes",
     "BM_ScriptBitVectorParallelogram", "BM_MemcpyBitVectorMapBytes"),
    ("10^5 script executeSet of a 24-texel strip, against DensityMapModifierLua from C++",
     "BM_ScriptExecuteSetStrip", "BM_CppExecuteSetStrip", 1.3),
    ("script FieldCropsQuery:getParallelogram over a 64 x 64 field, against a plain loop of the texel test",
     "BM_ScriptFieldCropsQuery", "BM_PlainCropsTexelLoop", 1.5),
    ("3D convex hull", "BM_ConvexHull3D", "BM_BulletHullComputer"),
    ("2D convex hull", "BM_ConvexHull2D", "BM_SortPoints2D"),
    ("cooked 20,000-triangle mesh shape, against its tree and edge map built at run time by Bullet",
     "BM_CookedTriangleMeshShape", "BM_BulletTriangleMeshAtRunTime", 0.1),
    ("run-time hull cooking of a 600-vertex rock, against one bare hull computation",
     "BM_RunTimeHullCooking", "BM_BulletHullCompute", 3),
    ("call stack encode", "BM_CallStackEncode", "BM_CallStackPlainEncode"),
    ("call stack decode", "BM_CallStackDecode", "BM_CallStackPlainDecode"),
    ("table encode", "BM_TableEncode", "BM_TablePlainEncode"),
    ("table decode", "BM_TableDecode", "BM_TablePlainDecode"),
    ("FileManager read", "BM_FileManagerRead", "BM_Fread"),
    ("FileManager open", "BM_FileManagerOpen", "BM_Fopen"),
    ("PNG decode", "BM_PNGDecodeEngine", "BM_PNGDecodeLibpng"),
    ("terrain interpolated height", "BM_TerrainInterpolatedHeight", "BM_PlainLoopInterpolatedHeight", 1.3),
    ("terrain height at a world position from Lua, against a bare lua_CFunction making the same query",
     "BM_ScriptTerrainHeightAtWorldPos", "BM_RawCFunctionTerrainHeight", 1.5),
    ("terrain normal at a world position from Lua, against a bare lua_CFunction making the same query",
     "BM_ScriptTerrainNormalAtWorldPos", "BM_RawCFunctionTerrainNormal", 1.5),
    ("heap type at world positions from Lua, against a bare lua_CFunction",
     "BM_ScriptDensityMapHeightTypeAtWorldPos", "BM_RawCFunctionDensityMapHeightType", 1.5),
    ("a tipping trailer's 100 line adds a frame from Lua, against the height updater from C++",
     "BM_ScriptTrailerTipsAlongLines", "BM_UpdaterTrailerTipsAlongLines", 1.2),
    ("terrain patch LOD selection", "BM_TerrainPatchLodLevel", "BM_PlainLoopPatchLodLevel", 2),
    ("local-geometry cell pass over a 40 x 40 grid with nothing to build, against a plain loop of its two distances",
     "BM_LocalGeometryCellPass40", "BM_PlainLoopCellDistances40", 2),
    ("terrain detail cell of 32 quads without relief on 4 channels, against a plain loop writing the same bytes",
     "BM_TerrainDetailBuildCell", "BM_PlainLoopDetailCell", 3),
    ("foliage cell of 32 x 32 blocks, one plant of two LODs each, against a plain loop of the same reads and records",
     "BM_FoliageBuildCell", "BM_PlainLoopFoliageCell", 2),
    ("foliage bending info tile of 32 x 32 texels over a 4096 and a 1024 map, against a plain loop over flat arrays",
     "BM_UpdateInfoTile", "BM_PlainLoopInfoTile", 3),
    ("terrain patch neighbour LODs", "BM_TerrainPatchNeighbourLods", "BM_PlainLoopPatchNeighbourLods", 2),
    ("terrain interpolated normal", "BM_TerrainInterpolatedNormal", "BM_PlainLoopInterpolatedNormal", 1.5),
    ("terrain height-map block upload after four edits", "BM_TerrainHeightBlockUpload", "BM_PlainLoopHeightBlockCopy",
     2),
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
    ("shapes file load", "BM_ShapesFileLoad", "BM_ReadAndCopyArrays"),
    ("skinning matrices", "BM_ShapeSkinningMatrices", "BM_GlmSkinningMatrices"),
    ("parse float", "BM_ParseFloat", "BM_FromCharsFloat"),
    ("parse int", "BM_ParseInt", "BM_FromCharsInt"),
    ("thread pool batch", "BM_ThreadPoolBatch", "BM_PlainQueueBatch"),
    ("console frame", "BM_ConsoleFrame", "BM_ConsoleTextPlainConcatenation", 2),
    ("thread pool wait", "BM_ThreadPoolWaitLatency", "BM_PlainQueueWaitLatency"),
    ("UTF-8 length", "BM_Utf8Length", "BM_ByteLoopCount"),
    ("UTF-8 upper case", "BM_Utf8ToUpper", "BM_ByteLoopToUpper"),
    ("vertex-cache order", "BM_OptimizeVertexCache32", "BM_MeshoptOptimizeVertexCache32"),
    ("vertex-cache order, 16-bit indices", "BM_OptimizeVertexCache16", "BM_MeshoptOptimizeVertexCache16"),
    ("light list build", "BM_LightListBuild", "BM_LightListBuildBaseline"),
    ("light grid fill, 32 point lights", "BM_FillGridPoints", "BM_FillGridPointsBaseline"),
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
    ("field crops worst frame, 20 cells of 128 x 128 advancing with spray reset, against the plain loop",
     "BM_CropsFrame/20", "BM_PlainCropsLoop/20", 2),
    ("visualization overlay type phase, 4096 map on 512 x 512, against a plain readValue loop over the same texels",
     "BM_OverlayTypePhase", "BM_PlainOverlayTypeReads", 1.5),
    ("density map texel of an 8192 map against a 1024 one", "BM_ChunkedReadPerTexelLargeMap",
     "BM_ChunkedReadPerTexelSmallMap", 2),
    ("stand-in render-pass clears, against a memset of the attachment bytes", "BM_StandInPassClears",
     "BM_MemsetAttachmentBytes", 1.2),
    ("stand-in texture creation, against malloc and memset of its bytes", "BM_StandInTextureCreation",
     "BM_MallocMemsetTextureBytes", 1.5),
    ("screenshot PNG encoding, against libpng with the same settings", "BM_SavePNGScreenshot",
     "BM_LibpngWriteScreenshot", 1.1),
    ("culling queues of moved shapes and audio sources, against a vector of the moved ids",
     "BM_ShapeAndAudioQueues", "BM_MovedIdVector", 2),
    ("overlay quads through the renderer", "OverlayQuadsThroughTheRenderer", "PlainVectorOfTheSameVertices"),
    ("TextureFont layout of a stats page, against writing its precomputed glyph quads", "BM_TextureFontStatsPage",
     "BM_PrecomputedGlyphQuads", 2),
    ("shadow pass of four cascades, against the same calls from a prebuilt list", "BM_ShadowPass",
     "BM_PrebuiltShadowDraws", 2),
    ("material-shader lookup", "BM_FindMaterialShader", "BM_StdMapFind", 1.1),
    ("user constants of a draw", "BM_WriteUserConstants", "BM_MapAndMemcpy", 2),
    ("vertex packing at each level", "BM_PackVerticesAtLevel", "BM_MemcpyPackedBytes", 3),
    ("custom cipher, sixteen rounds", "BM_CustomCipherSixteenRounds", "BM_CryptoppDesEcbDecrypt"),
    ("streamed Ogg reads", "BM_StreamedRead", "BM_RawStbDecodeMemory"),
    ("checked bound function from Lua", "BM_CheckedCFunctionFromLua", "BM_RawCFunctionFromLua"),
    ("one draw on the Metal stand-in", "BM_MetalDraw", "BM_VectorPushOfADrawRecord"),
    ("Metal heap churn", "BM_MetalHeapChurn", "BM_MallocChurn"),
    ("random float, MathUtil", "BM_MathUtilGetRandomFloat", "BM_Mt19937UniformFloat"),
    ("reflection planes of 1,000 water shapes", "BM_ReflectionPlaneRenderer_AddShape", "BM_PlainLinearScan"),
    ("scene renderer frame of 10,000 shapes, against pushing and sorting one record per visible shape",
     "BM_SceneFrame", "BM_PushAndSortRecords"),
    ("scene renderer frame of a 1025 x 1025 terrain (4096 patch shapes), against pushing and sorting one record per patch",
     "BM_TerrainFrame", "BM_PushAndSortPatchRecords", 8),
    ("shader archive load and every lookup", "BM_LoadArchiveAndFindEveryProgram", "BM_LiblzmaDecodeSameStreams"),
    ("intermediate code generation, against the parse", "BM_GenerateLargeProgram", "BM_ParseLargeProgram"),
    ("HLSL emit, against the listing", "BM_EmitHlsl", "BM_DumpListing"),
    ("GLSL emit, against the listing", "BM_EmitGlsl", "BM_DumpListing"),
    ("shader front-end pool", "BM_PoolAllocateThenReleaseAll", "BM_MallocThenFree"),
    ("shader parse, against the scan", "BM_ParseProgram", "BM_ScanProgram"),
    ("optimiser of independent blocks", "BM_OptimizeAndFinalPassOfBlocks", "BM_DeepCopyOfBlocks"),
    ("optimiser passes of independent blocks", "BM_PassesOfBlocks", "BM_DeepCopyOfBlocks"),
    ("instruction pool", "BM_InstructionPool", "BM_InstructionHeap"),
    ("shader preprocessor, 1 MB", "BM_PreprocessorRun", "BM_CppPreprocess"),
    ("syntax tree build", "BM_BuildSumThroughTreeBuilder", "BM_MallocNodeBlocks"),
    ("syntax tree walk", "BM_TraverseSum", "BM_PlainLoopOverNodes"),
    ("texture load and device texture, against the decode", "BM_TextureLoadAndCreate", "BM_ImageUtilLoadImage"),
    ("scene file of a 20,000-deep chain, against as many siblings", "BM_U3MLoadDeepChain", "BM_U3MLoadSiblings"),
    ("BDM load of a 4096 field map, against the file read and its 49152 allocations", "BM_BdmLoad",
     "BM_BdmReadFilePlusAllocations", 2),
    ("brle decode of a 4096 field map, against a plain run loop into bytes", "BM_BrleDecode",
     "BM_PlainRunLoopIntoBytes", 4),
    ("mix of 256 voices into 2048 frames", "BM_MixerMix256Voices", "BM_RawMix256Blocks", 2.5),
    ("controller mapping folder of 200 files, against tinyxml2 parsing them", "BM_MappingLoadDirectory",
     "BM_TinyXmlParseMappingFiles", 2),
    ("controller read of a connected pad, against copying its 44 floats", "BM_InputDeviceUpdate",
     "BM_Copy44Floats", 3),
    ("100 downloads of 64 KB through the web resource manager, against 4 threads of bare libcurl",
     "BM_WebResourceManager100Downloads", "BM_CurlThreads100Downloads", 1.5),
    ("news list of 1000 items, against tinyxml2 walking it", "BM_NotificationParse1000", "BM_TinyXmlWalkNews1000", 2),
    ("cloud flag change on a list of 60 keys, against fwrite, fflush, fsync and a rename of the same bytes",
     "BM_CloudSetFlag60Keys", "BM_FwriteFsyncRename60Keys", 1.5),
    ("cloud mirror scan of 30 files, against readdir and whole reads of the same files", "BM_CloudMirrorScan30Files",
     "BM_ReaddirWholeReads30Files", 1.5),
    ("cloud device update of 30 idle file states, against a plain walk over 30 map entries under a mutex",
     "BM_CloudUpdate30IdleStates", "BM_MutexMapWalk30Entries", 3),
    ("cloud upload round trip of a 1 MB file through the stand-in's server, against FileUtil::copyFile of it",
     "BM_CloudUpload1MBRoundTrip", "BM_CopyFile1MB"),
    ("coin store's ppc.bin of 1000 products, against MD5Util records written with FileUtil::writeFileAtomically",
     "BM_StorePendingCounts1000", "BM_Md5RecordsWriteAtomically1000", 1.2),
    ("achievements synchronize over 500 local and 500 remote, against std::set_symmetric_difference of the ids",
     "BM_AchievementsSynchronize500", "BM_SymmetricDifference500", 3),
    ("save bundle pack of a 10 MB savegame folder of 40 files, against compress2 at level 9 of the same bytes joined",
     "BM_SaveBundlePack10MB40Files", "BM_Compress2Joined10MB", 1.1),
    ("save bundle unpack of a 10 MB savegame into its 40 files, against uncompress of the same stream and the same 40 files written",
     "BM_SaveBundleUnpack10MB40Files", "BM_UncompressAndWriteFiles10MB", 1.1),
    ("save bundle unpack of a 10 MB savegame into its 40 files, against uncompress of the same stream alone",
     "BM_SaveBundleUnpack10MB40Files", "BM_UncompressBundleStream10MB"),
    ("software device's static Ogg reader over 10 s of stereo, against stb_vorbis_get_samples_float",
     "BM_SoftAudioStaticOggReader", "BM_StbGetSamplesFloat", 1.1),
    ("software device's streamed reader over the Ogg producer, against the producer's reads alone",
     "BM_SoftAudioStreamedReader", "BM_OggLoaderReadAlone", 1.1),
    ("1000 sample loads of one cached file with their voices, against 1000 bare createSource calls",
     "BM_SampleLoadCached1000", "BM_CreateSource1000", 1.5),
    ("silent device's update of 1000 playing sources, against a plain loop advancing 1000 counters",
     "BM_SilentDeviceUpdate1000", "BM_PlainCounters1000", 2),
    # The audio node loads each file twice: once through the queue, once for its stored copy.
    ("scene file of 500 audio source nodes over 5 files, against the same file with plain transform groups",
     "BM_U3MLoadAudioSources500", "BM_U3MLoadTransformGroups500", 2),
    ("sound player's ambient pass over 64 loaded samples, against the same fade arithmetic over 64 records",
     "BM_AmbientPass64", "BM_PlainFadeLoop64", 3),
    ("music channel scan of 4096 files in 64 folders, against a find-like readdir walk of the tree",
     "BM_ChannelScan4096", "BM_FindWalk4096", 1.5),
    ("10^6 setSampleVolume and getSamplePlayOffset from Lua, against bare lua_CFunctions with a map lookup",
     "BM_SampleVolumeAndOffsetFromLua", "BM_BareSampleVolumeAndOffsetMapLookup", 1.5),
    ("density map get kernel, chunked, 1 range", "BM_KernelGet1Range", "BM_KernelMemcpyFlatTexels", 60),
    ("density map get kernel, chunked, 3 ranges", "BM_KernelGet3Ranges", "BM_KernelMemcpyFlatTexels", 120),
    ("density map set and add kernels, chunked, 3 ranges", "BM_KernelSetAdd3Ranges", "BM_KernelMemcpyFlatTexels",
     2 * 150),
    ("density map get kernel, bit vector", "BM_KernelBitVectorGet", "BM_KernelMemcpyFlatTexels", 30),
    ("density map set kernel, bit vector", "BM_KernelBitVectorSet", "BM_KernelMemcpyFlatTexels", 2 * 60),
    ("density map get kernel with a same-size mask", "BM_KernelGetSameMask", "BM_KernelGet1Range", 2),
    ("density map get kernel, a texel of an 8192 map against a 1024 one", "BM_KernelGetBlockLargeMap",
     "BM_KernelGetBlockSmallMap", 2),
    # The batch walk: a pass over empty lists at least 1/40 of memcpy's texel rate.
    ("multi-modifier pass of empty lists, chunked, against memcpy of the flat texels", "BM_MultiEmptyListsChunked",
     "BM_MultiMemcpyFlatTexels", 40),
    ("multi-modifier pass of empty lists, bit vector, against memcpy of the flat texels",
     "BM_MultiEmptyListsBitVector", "BM_MultiMemcpyFlatTexels", 40),
    ("multi-modifier one add, chunked, against memcpy of the flat texels", "BM_MultiOneAddChunked",
     "BM_MultiMemcpyFlatTexels"),
    ("multi-modifier one add, bit vector, against memcpy of the flat texels", "BM_MultiOneAddBitVector",
     "BM_MultiMemcpyFlatTexels"),
    ("multi-modifier four adds in one execute, against four executeAdd calls", "BM_MultiFourAdds",
     "BM_FourExecuteAdds", 0.6),
    ("heap drop of 1000 levels, radius 7, against a plain breadth-first flood per level", "BM_HeapDrop/1000",
     "BM_PlainFloodDrop", 3),
    ("heap line of 2000 levels over 100 pixels, against a plain breadth-first flood per level", "BM_HeapLine/2000",
     "BM_PlainFloodLine", 3),
    ("terrain deformation solver frame of 30 steps on a 64 x 64 job, against a plain 5-point stencil sweep",
     "BM_TerrainDeformationRelaxFrame", "BM_PlainStencilSweepFrame", 10),
    ("Theora decoder, frames of a 320 x 240, 25 fps, 10 s clip with sound, against a bare libtheora and libvorbis loop with the same copies",
     "BM_TheoraDecoderFrames", "BM_BareLibtheoraVorbisFrames", 1.15),
    ("Theora decoder over the same clip, against a bare libtheora loop that leaves the sound undecoded",
     "BM_TheoraDecoderFrames", "BM_BareLibtheoraFrames"),
    ("theora_dump_video over the same clip, beside the decoder", "BM_TheoraDumpVideoProcess", "BM_BareLibtheoraFrames"),
    ("video player upload of a 640 x 480 frame into three textures, against three memcpy of the planes",
     "BM_VideoPlayerUploadFrame", "BM_ThreeMemcpyPlanes", 1.3),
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
    ("brle decode by rows of 4096", "BM_BrleDecodeGrowth", 2.2),
    ("tip collision map by rows of 128 pixels", "BM_TerrainTipCollisionMapGrowth", 2.2),
    ("density map get kernel by rows of 4096", "BM_KernelGetGrowth", 2.2),
    # Shader compiles of outside programs: preprocessing and the GLSL compile.
    ("shader compile, nested ifs (results in every nested section: quadratic)", "BM_CompileNestedIfs", 4.5),
    ("shader compile, nested loops of two iterations (unrolling bounded)", "BM_CompileNestedLoops"),
    ("shader compile, one long identifier", "BM_CompileLongIdentifier", 2.5),
    ("shader compile, a call chain (each body inlined once per call: linear)", "BM_CompileCallChain", 4.5),
    ("multi-modifier one add by rows of 4096", "BM_MultiOneAddGrowth", 2.2),
    ("field crops frame by cells of 128 x 128 (20, 40)", "BM_CropsFrameGrowth", 2.2),
    ("heap drop by levels (500, 1000)", "BM_HeapDropGrowth", 2.2),
]


# Engine benchmarks against a baseline in another program, by wall time per byte processed:
# (path, engine run, baseline run, goal).
PER_BYTE = [
    ("block-cipher archive entry, 4 KB, against the cipher alone", "BM_ArchiveEntries/4096/327683",
     "BM_CustomCipherDecrypt", 3),
    ("block-cipher archive entry, 256 KB, against the cipher alone", "BM_ArchiveEntries/262144/327683",
     "BM_CustomCipherDecrypt", 3),
] + [
    # Pixel conversions against memcpy of the same source bytes.
    (f"pixel conversion {c}", f"BM_Convert/{c}", "BM_Memcpy/4194304", None)
    for c in ("RGBA_to_BGRA", "BGRA_to_RGBA", "RGBA_to_R8", "BGRA_to_R8", "RGBA_to_RG16", "RGBA_to_R5G6B5",
              "RGB_to_BGRA", "BGR_to_BGRA", "Half_to_R11G11B10", "Float_to_Half", "RGB96_to_RGBA128",
              "RGBA128_to_RGB96")
]


# Counters printed beside the table: (what, counter, benchmarks).
COUNTERS = [
    ("average cache miss ratio of a 32-entry FIFO, input order", "acmr_in",
     ["BM_OptimizeVertexCache32", "BM_MeshoptOptimizeVertexCache32"]),
    ("average cache miss ratio of a 32-entry FIFO, after reordering", "acmr_out",
     ["BM_OptimizeVertexCache32", "BM_MeshoptOptimizeVertexCache32", "BM_OptimizeVertexCache16",
      "BM_MeshoptOptimizeVertexCache16"]),
    ("cpp start on an empty file, share of the run", "start_share", ["BM_CppPreprocessCorpus"]),
]
COUNTER_NAMES = {c[1] for c in COUNTERS}
# Counters that are one side's time of a pair timed in turns, in nanoseconds.
TIMING_COUNTERS = {n.split("/")[0].split(".", 1)[1] for p in PAIRS for n in p[1:3] if "." in n.split("/")[0]}
COUNTER_VALUES = {}  # result file -> (benchmark run, counter) -> value

# The message prefix of a benchmark whose engine and baseline results differ (bench/BenchCheck.h).
MISMATCH = "mismatch:"

# Benchmarks held to a time budget of their own: (path, benchmark, budget in milliseconds).
BUDGETS = [
    # Drawn on the CPU at the drawable's 2532 x 1170: the scene sample's measured time (medians of
    # 163 ms with the 15 cores half busy, 310 ms with them all busy), not 16.67 ms. Now the farm's
    # frame: physics, wheels, sowing, growth and drawing.
    ("sample farm frame drawn by the Metal stand-in", "BM_SampleFrameOnStandIn", 320.0),
    ("the farm script's update by the engine's profiler", "BM_FarmScriptUpdate", 1.0),
    ("one sowing executeSet of the farm from Lua", "BM_FarmSowingExecuteSet", 0.02),
    ("field crops worst frame of 20 cells", "BM_CropsFrame/20", 8),
    ("visualization overlay picture of a 4096 field map on 512 x 512, type colours and a border",
     "BM_OverlayGenerate", 240),
    ("visualization overlay isReady past its time limit, worst call of a picture", "BM_OverlayIsReadyOvershoot", 1),
    ("scene renderer frame of a 1025 x 1025 terrain", "BM_TerrainFrame", 16.67),
    # Measured at 210 ms: two mappings, 16 sub-positions per texel, a quarter of the texels empty.
    ("LOD type map recompute of 1024 x 1024 texels from a 4096 and a 1024 density map", "BM_LodTypeMapRecompute1024",
     300),
    ("heap drop of 1000 levels, radius 7", "BM_HeapDrop/1000", 2.0),
    ("heap line of 2000 levels over 100 pixels", "BM_HeapLine/2000", 10.0),
    # 30 ns per sample and step.
    ("terrain deformation solver frame of 30 steps on a 64 x 64 job", "BM_TerrainDeformationRelaxFrame",
     30 * 64 * 64 * 30e-6),
    ("density map recompression of one chunk position, 3 raw ranges", "BM_CompactOne3RangeRaw", 0.03),
    ("console frame", "BM_ConsoleFrame", 0.2),
    ("cloud device update of 30 idle file states, a frame", "BM_CloudUpdate30IdleStates", 0.02),
    ("terrain detail cell of 32 quads without relief on 4 channels", "BM_TerrainDetailBuildCell", 0.1),
    ("foliage cell of 32 x 32 blocks, one plant of two LODs each", "BM_FoliageBuildCell", 0.5),
    ("foliage bending info tiles of a frame, 16 of 32 x 32 texels", "BM_UpdateInfoTiles16", 0.3),
    # 4096^2 texels at 150 M texels/s (empty lists) and 40 M texels/s (one add).
    ("multi-modifier pass of empty lists, chunked", "BM_MultiEmptyListsChunked", 4096 * 4096 / 150e3),
    ("multi-modifier pass of empty lists, bit vector", "BM_MultiEmptyListsBitVector", 4096 * 4096 / 150e3),
    ("multi-modifier one add, chunked", "BM_MultiOneAddChunked", 4096 * 4096 / 40e3),
    ("multi-modifier one add, bit vector", "BM_MultiOneAddBitVector", 4096 * 4096 / 40e3),
    ("density map executeSet over 24 texels, no listeners", "BM_KernelSet24Texels", 0.001),
    ("script density-map modifier executeSet over 24 texels, one filter, no listeners",
     "BM_DensityMapModifierLuaSet24Texels", 0.002),
    ("console frame with the font's layout of its text", "BM_ConsoleFrameWithFont", 0.2),
    ("whole program compile under the Metal target", "BM_WholeCompileMetal", 1000.0 / 60.0),
    ("BDM load of a 4096 field map", "BM_BdmLoad", 50.0),
    ("BDM write with recompression of a 4096 field map (the prepare hitch)", "BM_WriteBdmRecompress", 600.0),
    # 100 M values a second.
    ("brle decode of a 4096 field map", "BM_BrleDecode", 4096 * 4096 / 100e6 * 1e3),
    # A tenth of the 46.4 ms the buffer plays.
    ("mix of 256 voices into 2048 frames", "BM_MixerMix256Voices", 4.6),
    # Half of the 46.4 ms the buffer plays.
    ("software device mix of 240 PCM and 16 compressed voices into 2048 frames",
     "BM_SoftAudioDeviceMix240Pcm16Compressed", 23.0),
    ("playback step of 64 audible list audio sources, a frame", "BM_AudioSourceUpdatePlayback64", 0.05),
]

# Benchmarks measured on their own (a part of a paired path, a cost of their own, or a
# counter): listed so that a benchmark in no table shows in the output.
ALONE = [
    "BM_EngineLZMACompressLevel2", "BM_BitVectorToggleBits", "BM_DebugRendererDisabledCategory",
    "BM_FrustumSpheres", "BM_RenderQueueCullOnly", "BM_SceneReadCleanWorldMatrices", "BM_SceneMoveRootOnly",
    "BM_SceneMoveLeavesThenRead", "BM_InitializeBuiltIns", "BM_EarlyReturns", "BM_Normalize",
    "BM_RenumberRegs", "BM_Simplify", "BM_FinalPass", "BM_CommonSubexpressions<true>",
    "BM_CommonSubexpressions<false>", "BM_ParseFloatList", "BM_Strlen", "BM_TextFilterMask",
    "BM_MemcpySourceFloats", "BM_TinyXMLParseOnly", "BM_DomXMLFileSaveToMemory", "BM_BuildVertexRemap32",
    "BM_ReadWholeFile", "BM_MemcpyWholeFile", "BM_FillGrid",
    # The low-resolution collision's frame: 16 window probes and 5 sphere probes.
    "BM_LowResUpdate16",
    # The density-map get kernel under masks of each scale and over a 45-degree area.
    "BM_KernelGetMasked", "BM_KernelGetRotated",
]


def load_run(path, per_byte=False):
    """(name -> median wall time in nanoseconds (per byte processed with per_byte), name ->
    error message); name is base/args without time markers."""
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians, singles, errors = {}, {}, {}
    counters = COUNTER_VALUES.setdefault(path, {})
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    for run in doc.get("benchmarks", []):
        name = run.get("run_name", run["name"])
        name = "/".join(p for p in name.split("/") if p not in ("real_time", "manual_time"))
        if run.get("error_occurred"):
            errors[name] = run.get("error_message", "")
            continue
        nanos = run["real_time"] * scale[run.get("time_unit", "ns")]
        if per_byte:
            # The rate is counted over CPU time: their product is the bytes of one iteration.
            rate, cpu = run.get("bytes_per_second", 0), run.get("cpu_time", 0) * scale[run.get("time_unit", "ns")]
            if rate <= 0 or cpu <= 0:
                continue
            nanos /= rate * cpu * 1e-9
        if run.get("run_type") != "aggregate" or run.get("aggregate_name") == "median":
            for counter in COUNTER_NAMES:
                if counter in run:
                    counters[(name, counter)] = run[counter]
        timings = [(name, nanos)]
        if not per_byte:
            base, *args = name.split("/")
            timings += [("/".join([f"{base}.{c}"] + args), float(run[c])) for c in TIMING_COUNTERS if c in run]
        for key, value in timings:
            if run.get("run_type") == "aggregate":
                if run.get("aggregate_name") == "median":
                    medians[key] = value
            else:
                singles.setdefault(key, []).append(value)
    for name, times in singles.items():
        if name not in medians:
            times.sort()
            medians[name] = times[len(times) // 2]
    return medians, errors


def split(name):
    """Base name and arguments; a named argument ("level:1") pairs by its value."""
    parts = name.split("/")
    return parts[0], [p.split(":", 1)[-1] for p in parts[1:]]


def runs_of(medians, base):
    return {tuple(split(n)[1]): t for n, t in medians.items() if split(n)[0] == base}


def pick_baseline(args, baselines):
    """The baseline run with the same arguments, else the longest common leading (then
    trailing) arguments, else the baseline's only run."""
    if tuple(args) in baselines:
        return tuple(args)
    best, best_len = None, 0
    for cand in baselines:
        common = 0
        while common < min(len(cand), len(args)) and cand[common] == args[common]:
            common += 1
        if common > best_len:
            best, best_len = cand, common
    if best is None:
        for cand in baselines:
            common = 0
            while common < min(len(cand), len(args)) and cand[-1 - common] == args[-1 - common]:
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


def median(values):
    values = sorted(values)
    n = len(values)
    return values[n // 2] if n % 2 else (values[n // 2 - 1] + values[n // 2]) / 2


def group_runs(paths):
    """Result files grouped into runs by their folder, in folder order."""
    runs = {}
    for path in paths:
        runs.setdefault(os.path.dirname(os.path.abspath(path)), []).append(path)
    return [runs[d] for d in sorted(runs)]


def pair_rows(programs):
    """(path, engine label, baseline label) -> (engine time, baseline time, goal) of one run."""
    rows = {}
    for pair, medians in ((p, m) for p in PAIRS for m in programs):
        path, engine, baseline = pair[:3]
        goal = pair[3] if len(pair) > 3 else None
        # An engine name with arguments ("BM_X/4096") takes only the runs that start with them.
        engine, only = split(engine)
        engines = {a: t for a, t in runs_of(medians, engine).items() if list(a[:len(only)]) == only}
        baseline, baseline_only = split(baseline)
        baselines = {a: t for a, t in runs_of(medians, baseline).items() if list(a[:len(baseline_only)]) == baseline_only}
        for args in sorted(engines, key=lambda a: [int(x) if x.isdigit() else x for x in a]):
            chosen = pick_baseline(list(args), baselines)
            if chosen is None:
                continue
            rows[(path, label(engine, args), label(baseline, chosen))] = (engines[args], baselines[chosen], goal)
    return rows


def per_byte_rows(per_byte):
    rows = {}
    for path, engine, baseline, goal in PER_BYTE:
        e, b = per_byte.get(engine), per_byte.get(baseline)
        if e is not None and b is not None and b > 0:
            rows[(path, engine, baseline)] = (e, b, goal)
    return rows


def growth_rows(programs):
    rows = {}
    for growth, medians in ((g, m) for g in GROWTH for m in programs):
        path, bench = growth[:2]
        goal = growth[2] if len(growth) > 2 else None
        runs = runs_of(medians, bench)
        counts = sorted((int(a[0]), a) for a in runs if a and a[0].isdigit())
        by_count = dict(counts)
        for count, args in counts:
            twice = by_count.get(count * 2)
            if twice is not None and runs[args] > 0:
                rows[(path, label(bench, args), label(bench, twice))] = (runs[args], runs[twice], goal)
    return rows


def merge(per_run):
    """Rows of every run by key, in first-seen order: key -> [(a, b, goal) of each run]."""
    merged = {}
    for rows in per_run:
        for key, value in rows.items():
            merged.setdefault(key, []).append(value)
    return merged


def ratio_columns(values, run_count):
    """Median times, median ratio, spread over the runs, goal, met (in every run)."""
    ratios = [b and a / b for a, b, _ in values]
    goal = values[0][2]
    spread = f"{min(ratios):.2f}-{max(ratios):.2f}" if run_count > 1 else ""
    if goal is None:
        met = ""
    elif len(values) < run_count:
        met = f"NO ({len(values)} of {run_count} runs)"
    else:
        met = "yes" if all(r <= goal for r in ratios) else "NO"
    return (fmt_time(median(a for a, _, _ in values)), fmt_time(median(b for _, b, _ in values)),
            f"{median(ratios):.2f}", spread, "" if goal is None else f"{goal:g}", met)


def growth_columns(values, run_count):
    """Median times, median factor, spread, goal, met (in every run)."""
    factors = [a and b / a for a, b, _ in values]
    goal = values[0][2]
    if goal is None:
        met = ""
    elif len(values) < run_count:
        met = f"NO ({len(values)} of {run_count} runs)"
    else:
        met = "yes" if all(f <= goal for f in factors) else "NO"
    return (fmt_time(median(a for a, _, _ in values)), fmt_time(median(b for _, b, _ in values)),
            f"{median(factors):.2f}", f"{min(factors):.2f}-{max(factors):.2f}" if run_count > 1 else "",
            "" if goal is None else f"{goal:g}", met)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    runs = []  # per run: (programs, per-byte times, errors, every name seen)
    for files in group_runs(argv[1:]):
        # Each program's results stand alone: two programs may both name a baseline BM_Fread.
        programs, per_byte, errors, names = [], {}, {}, set()
        for result in files:
            try:
                medians, failed = load_run(result)
                programs.append(medians)
                per_byte.update(load_run(result, per_byte=True)[0])
            except (OSError, ValueError, KeyError, TypeError) as err:
                print(f"bench_ratios: cannot read {result}: {err}", file=sys.stderr)
                return 1
            errors.update(failed)
            names.update(split(n)[0] for n in list(medians) + list(failed))
        runs.append((programs, per_byte, errors, names))
    count = len(runs)
    if count > 1:
        print(f"{count} runs: ratios are the median run's, with the lowest and highest of the runs")
        print()

    columns = ("engine time", "baseline time", "ratio", "spread", "goal", "met")
    merged = merge(pair_rows(r[0]) for r in runs)
    print_table(("path", "engine", "baseline") + columns,
                [k + ratio_columns(v, count) for k, v in merged.items()])

    merged = merge(per_byte_rows(r[1]) for r in runs)
    if merged:
        print()
        print_table(("per byte", "engine", "baseline") + columns,
                    [k + ratio_columns(v, count) for k, v in merged.items()])

    merged = merge(growth_rows(r[0]) for r in runs)
    if merged:
        print()
        print_table(("growth", "count n", "count 2n", "time n", "time 2n", "factor", "spread", "goal", "met"),
                    [k + growth_columns(v, count) for k, v in merged.items()])

    budget_rows = {}
    for programs, _, _, _ in runs:
        for (path, bench, budget_ms), medians in ((b, m) for b in BUDGETS for m in programs):
            base, only = split(bench)
            for args, nanos in sorted(runs_of(medians, base).items()):
                if list(args[:len(only)]) == only:
                    budget_rows.setdefault((path, label(base, args), budget_ms), []).append(nanos)
    if budget_rows:
        print()
        print_table(("budget", "benchmark", "time", "highest", "budget", "within"),
                    [(path, name, fmt_time(median(t)), fmt_time(max(t)), fmt_time(ms * 1e6),
                      "yes" if len(t) == count and max(t) <= ms * 1e6 else "NO")
                     for (path, name, ms), t in budget_rows.items()])

    counter_rows = []
    for what, counter, benches in COUNTERS:
        values = {}
        for per_file in COUNTER_VALUES.values():
            for (name, c), value in per_file.items():
                if c == counter and split(name)[0] in benches:
                    values.setdefault(name, []).append(value)
        for name in sorted(values, key=lambda n: (benches.index(split(n)[0]), n)):
            v = values[name]
            counter_rows.append((what, name, f"{median(v):.3f}", f"{min(v):.3f}-{max(v):.3f}" if count > 1 else ""))
    if counter_rows:
        print()
        print_table(("counter", "benchmark", "value", "spread"), counter_rows)

    listed = {split(p[1])[0] for p in PAIRS} | {split(p[2])[0] for p in PAIRS} | {g[1] for g in GROWTH}
    listed |= {split(b[1])[0] for b in BUDGETS}
    listed |= {split(n)[0].split(".")[0] for p in PAIRS for n in p[1:3]}
    listed |= {split(p[1])[0] for p in PER_BYTE} | {split(p[2])[0] for p in PER_BYTE} | set(ALONE)
    unlisted = sorted(set().union(*(r[3] for r in runs)) - listed)
    if unlisted:
        print()
        print("in no table (add a pair, or list it in ALONE): " + ", ".join(unlisted))

    status = 0
    failures = {}
    for index, (_, _, errors, _) in enumerate(runs):
        for name, message in errors.items():
            failures.setdefault((name, message), []).append(index + 1)
    if failures:
        print()
        print_table(("did not run", "message", "runs"),
                    [(n, m, ",".join(map(str, r))) for (n, m), r in sorted(failures.items())])
        # A baseline that does not do the engine's work invalidates its row.
        if any(m.startswith(MISMATCH) for _, m in failures):
            status = 1
    return status


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in [header] + rows) for i in range(len(header))]
    line = lambda r: "| " + " | ".join(str(c).ljust(w) for c, w in zip(r, widths)) + " |"
    print(line(header))
    print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
