// SPDX-License-Identifier: GPL-3.0-or-later
// The name under which a received document body is stored in the working
// directory: the document name, its extension set from an image content type,
// and a fixed default when the result is not a plain, harmless file name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm37
{

// Where a body goes when its own name cannot be used.
inline constexpr char kDefaultStoredFileName[] = "HttpTst.htm";

// "gif", "jpg" or "bmp" for the image types "image/gif", "image/jpeg" and
// "image/bmp" (compared exactly); "" for any other type.
std::string extensionForContentType(std::string_view contentType);

// True when name can be created in the working directory without reaching
// elsewhere or clobbering something of ours: not empty, not "." or "..", only
// ASCII letters, digits, ".", "-" and "_", beginning with a letter or digit,
// not ending in a dot (Windows drops a trailing dot, so "QM37ini.txt." would
// reach the settings file there), not the settings file "QM37ini.txt" and not
// a Windows device name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without
// an extension), in any case. Nor is it the folder's lock file "QM37.lock".
bool isSafeStoredFileName(std::string_view name);

// True when name is one of the file names in reserved, in any letter case
// (Windows finds a file in any case): the names of the files QM37 itself
// keeps in the working folder this run (the settings file it was given, the
// history file), which no document may replace.
bool isReservedFileName(std::string_view name, const std::vector<std::string>& reserved);

// The file name a path ends in, as reserved names are given: the settings
// or history file named with a folder still has this name in the working
// folder when the folder is that one.
std::string fileNameOf(std::string_view path);

// The stored file's name for a document name and content type: the document
// name with its extension set by extensionForContentType (when that gives
// one), or "HttpTst.htm" when the result is not a safe name or is reserved.
std::string storedFileName(std::string_view documentName, std::string_view contentType,
                           const std::vector<std::string>& reserved = {});

// A stored document's file, created as a new regular file in the working
// directory and open for writing; a native file descriptor (a C runtime one
// on Windows), owned by whoever takes it.
//
// Only a regular file is ever written: an earlier regular file of that name
// that may be written is removed first (removed rather than truncated, so a
// large old file is not written out before the new one begins); a link (even
// to a regular file), a device, a FIFO, a directory, or a file that may not
// be written (no write permission bit, or refused by the system) is left as
// it is, and the name then cannot be created. Throws std::runtime_error
// "Cannot create file " + name when it cannot.
int createStoredFile(const std::string& name);

// Closes a descriptor that createStoredFile gave and nobody took over.
void closeNativeFile(int fd);

// Writes to such a descriptor, at once and whole as far as the system takes
// it: the number of bytes written, or -1 with errno set.
long long writeStoredFile(int fd, const char* data, long long length);

// A stored file as QM37 left it when it closed it. The next document under
// the same name is written into that same file again, from its start,
// instead of removing it and creating a new one (which costs the file system
// an inode's making and unmaking on every reading), but only while it is
// still exactly the file QM37 left: a file anything else replaced, linked,
// changed or made read-only since is never written through.
struct StoredFileMark {
    bool valid = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long changedSeconds = 0;
    long long changedNanoseconds = 0;
};

// The mark of the stored file open at fd, taken just before it is closed;
// not valid where the system cannot tell (on Windows a document is always
// stored in a new file).
StoredFileMark markStoredFile(int fd);

// Opens name for writing from its start when it is still the file marked:
// a regular file of this process's user, with one name only, a write
// permission bit and the same inode, size and change time. What is at name
// is looked at before it is opened (a FIFO or a device is never opened) and
// again once it is. -1 when it is not that file: createStoredFile then
// makes a new one, as for any other earlier file.
int reopenStoredFile(const std::string& name, const StoredFileMark& mark);

// Ends a rewritten file at size bytes, taking away what an earlier, longer
// document left beyond them. False, with errno set, when it cannot.
bool truncateStoredFile(int fd, long long size);
} // namespace qm37
