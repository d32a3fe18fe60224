// The writer's own copy of libbzip2 on Windows. The stub's copy is built without
// stdio and needs the program's bz_internal_error; giving the writer's copy other
// names lets a tool link the writer with or without the program's decoders.
#pragma once
#define BZ2_blockSort writer_BZ2_blockSort
#define BZ2_bsInitWrite writer_BZ2_bsInitWrite
#define BZ2_bzBuffToBuffCompress writer_BZ2_bzBuffToBuffCompress
#define BZ2_bzBuffToBuffDecompress writer_BZ2_bzBuffToBuffDecompress
#define BZ2_bzCompress writer_BZ2_bzCompress
#define BZ2_bzCompressEnd writer_BZ2_bzCompressEnd
#define BZ2_bzCompressInit writer_BZ2_bzCompressInit
#define BZ2_bzDecompress writer_BZ2_bzDecompress
#define BZ2_bzDecompressEnd writer_BZ2_bzDecompressEnd
#define BZ2_bzDecompressInit writer_BZ2_bzDecompressInit
#define BZ2_bzlibVersion writer_BZ2_bzlibVersion
#define BZ2_compressBlock writer_BZ2_compressBlock
#define BZ2_crc32Table writer_BZ2_crc32Table
#define BZ2_decompress writer_BZ2_decompress
#define BZ2_hbAssignCodes writer_BZ2_hbAssignCodes
#define BZ2_hbCreateDecodeTables writer_BZ2_hbCreateDecodeTables
#define BZ2_hbMakeCodeLengths writer_BZ2_hbMakeCodeLengths
#define BZ2_indexIntoF writer_BZ2_indexIntoF
#define BZ2_rNums writer_BZ2_rNums
#define bz_internal_error writer_bz_internal_error
