/*
 * Gives the file archive its members, but no file stands behind them. The constructors ignore
 * their arguments, and each transport slot returns 0 or true without moving any bytes. Both Open
 * overloads report false, and the ReadFile helpers return empty strings. An archive built here
 * therefore reads nothing and accepts no writes, even though buffered calls still reach these
 * slots.
 */
#include "LArchiveFile.h"

LArchiveFile::LArchiveFile() = default;
LArchiveFile::LArchiveFile(const unsigned char*, eOpenType, bool) {}
LArchiveFile::LArchiveFile(void*, bool, bool) {}
LArchiveFile::~LArchiveFile() = default;

int LArchiveFile::UnbufferedReadRaw(void*, int, int) {
    return 0;
}
int LArchiveFile::UnbufferedSkipRaw(int, int) {
    return 0;
}
int LArchiveFile::UnbufferedWriteRaw(const void*, int) {
    return 0;
}
bool LArchiveFile::Close(bool) {
    return true;
}
int LArchiveFile::GetFileSize() {
    return 0;
}
bool LArchiveFile::Seekable() {
    return true;
}
// Nothing is open, so nothing moves; the position stays where it is.
int LArchiveFile::SeekRel(int) {
    return ArchivePos();
}
bool LArchiveFile::Open(const unsigned char*, eOpenType, bool) {
    return false;
}
bool LArchiveFile::Open(void*, bool, bool) {
    return false;
}

XAString<unsigned char> LArchiveFile::ReadFile() {
    return XAString<unsigned char>();
}
XAString<unsigned char> LArchiveFile::ReadFile(const unsigned char*) {
    return XAString<unsigned char>();
}
XHStringA<unsigned char> LArchiveFile::ReadFileHStringA() {
    return XHStringA<unsigned char>();
}
XHStringA<unsigned char> LArchiveFile::ReadFileHStringA(const unsigned char*) {
    return XHStringA<unsigned char>();
}
