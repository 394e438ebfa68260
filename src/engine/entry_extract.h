// The steps of extracting one local entry: its output path and folders, the
// overwrite decision, the output file with its data and times.
#pragma once
#include <stdint.h>
#include "platform.h"

#include "engine/entry_name_rules.h"

void ExtractEntryData();
// Creates outputFile, unless the overwrite question made it already.
void CreateOutputFile();
// Creates the entry's file at its output path with the disposition given
// (CREATE_NEW or CREATE_ALWAYS); HFILE_ERROR when it cannot.
HFILE OpenEntryFile(DWORD disposition);
// What _lcreat does, with the disposition chosen and for either form of
// path: CREATE_ALWAYS makes or empties the file, CREATE_NEW fails with
// ERROR_FILE_EXISTS where anything has its name (entry_paths.cpp).
HANDLE CreateFileFor(const char* path, DWORD disposition);
HANDLE CreateFileFor(const WCHAR* path, DWORD disposition);
// The temporary file of an AES entry: made new beside the entry's file, in
// the entry's folder, under a name of the 8.3 form that is neither the
// entry's nor any existing file's (entry_paths.cpp); HFILE_ERROR when none
// could be made. DiscardTemporaryFile removes it after a stop.
HFILE CreateTemporaryFile();
void DiscardTemporaryFile();

// Output paths and folders (entry_paths.cpp), in the entry's own form: the
// wide path for a UTF-8 name (entryWide), the ANSI one otherwise.
bool BuildOutputPath();
// folderEntry: the kind the stored name gave the entry.
bool CreateEntryFolders(bool folderEntry);
bool PathExists(const char* path);
bool PathExists(const WCHAR* path);
bool IsValidDrive(const char* path);
// The output path so far becomes currentFileName (and its shown form).
void NoteCurrentFileName();

// Refuses, through the failure path, a stored name whose output path would
// leave the destination folder or not fit a path (entry_name_check.cpp).
// CheckEntryName also takes a UTF-8 name (flag bit 11) into entryPathW, or,
// without wide file calls, into the ANSI page.
bool IsSafeEntryName(const char* name);
bool IsSafeEntryName(const WCHAR* name);
void CheckEntryName(uint16_t storedLength);

// UTF-8 names (utf8_name.cpp). DecodeUtf8 writes at most length + 1 units and
// returns false for an ill-formed name. NarrowExactly gives the ANSI form of
// a name (at most PATH_BUFFER_SIZE bytes) only when it maps back exactly.
bool DecodeUtf8(const char* text, uint16_t length, WCHAR* dest);
bool NarrowExactly(const WCHAR* name, char* dest);

bool ConfirmOverwrite();
void SetEntryTimes();

// The DOS date and time fields brought into their ranges (entry_times.cpp).
uint16_t ClampDosTime(uint16_t time);
uint16_t ClampDosDate(uint16_t date);

