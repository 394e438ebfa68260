// The steps of extracting one local entry: its output path and folders, the
// overwrite decision, the output file with its data and times.
#pragma once
#include <stdint.h>

#include "engine/entry_name_rules.h"

void ExtractEntryData();
void CreateOutputFile();

// Output paths and folders (entry_paths.cpp).
bool BuildOutputPath();
bool CreateEntryFolders();
bool PathExists(const char* path);
bool IsValidDrive(const char* path);

// Refuses, through the failure path, a stored name whose output path would
// leave the destination folder or not fit a path (entry_name_check.cpp).
bool IsSafeEntryName(const char* name);
void CheckEntryName(const char* name, uint16_t storedLength);

bool ConfirmOverwrite();
void SetEntryTimes();

// The DOS date and time fields brought into their ranges (entry_times.cpp).
uint16_t ClampDosTime(uint16_t time);
uint16_t ClampDosDate(uint16_t date);

