// Before the first step: the installation folder, the disk space, the version questions,
// the data handle. What the checks found is in engine/state.h.
#pragma once
#include <cstdint>

// 1 = the steps may start; 0 = not started, InstallResult says why: MessageInvalidFolder,
// MessageNone, MessageDiskSpace, MessageCannotOpen.
int32_t PrepareInstallation();

// Makes InstallDir a full path that exists (asking before creating it). 0 = ready,
// MessageInvalidFolder = empty or cannot be created or entered, MessageNone = the user
// declined to create it.
int32_t PrepareInstallDir();

// Bit 0: not enough space. Sets ReadOnlyTargetSeen and NotLogged on fonts already present.
uint32_t CheckDiskSpace();

// Free kilobytes for the user on the drive of path; 0xFFFFFFFF unknown, 0xFFFFFFFE 4 TiB
// or more. cluster (optional) receives the cluster size in kilobytes, 1 when unknown.
uint32_t QueryFreeSpace(const char* path, uint32_t* cluster);

// The arithmetic of the space check, in 64 bits: files of 4 GiB and more, and tables
// that add up to more (a table's sizes stay below 2^48, format.h large_data).
uint64_t RoundToCluster(uint64_t size, uint32_t clusterBytes);
// What a packaged file adds on a disk where a file of `existing` bytes may lie already.
uint64_t AddedSpace(uint64_t packaged, bool exists, uint64_t existing, uint32_t clusterBytes);
// need and largest in bytes (cluster-rounded), freeKb from QueryFreeSpace.
bool SpaceIsShort(uint32_t freeKb, uint64_t need, uint64_t largest);
