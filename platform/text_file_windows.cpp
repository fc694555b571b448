// Text files on Windows: UTF-8 names through the wide-character calls, a
// temporary file beside the target moved over it with MoveFileExW.

#include <windows.h>

#include <atomic>
#include <cerrno>

#include "platform/text_file.h"
#include "platform/wide_text.h"

namespace vm {
namespace {

// WriteFile takes a 32-bit count, so the data goes out in pieces of at most 1 MiB: 2.5 MiB becomes
// two full pieces and one of 524288 bytes. Empty input succeeds without a call.
bool write_all(HANDLE h, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 20));
        DWORD wrote = 0;
        if (!WriteFile(h, bytes.data() + done, want, &wrote, nullptr) || wrote == 0) return false;
        done += wrote;
    }
    return true;
}

// A new, empty file in `folder` whose name starts with `stem`; its name in `path`.
HANDLE create_temporary(const std::wstring& folder, const std::wstring& stem, std::wstring& path) {
    // Shared by all threads of the process and atomic, so two concurrent calls get different
    // numbers. The process id in the name keeps other running processes apart.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = folder + stem + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
               std::to_wstring(GetTickCount64() % 1000000) + L"." + std::to_wstring(counter++);
        // CREATE_NEW refuses a name that exists, so no other file is overwritten. Share mode 0
        // keeps everyone else from opening the file until the handle is closed.
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                     nullptr);
        // Only a name already taken is worth another attempt. Any other error returns at once,
        // with GetLastError still telling the caller why.
        if (h != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return h;
    }
    return INVALID_HANDLE_VALUE;
}

// The reason in the errno terms the rest of the program speaks.
int errno_of(DWORD err) {
    // Several system codes fold into one errno value, so the result is good for a message but
    // cannot be turned back. Whatever is not listed becomes EIO, including ERROR_FILE_EXISTS,
    // which append_durably therefore handles before calling here.
    switch (err) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_FILE_TOO_LARGE: return EFBIG;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_DIRECTORY: return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_INVALID_NAME: return EINVAL;
        default: return EIO;
    }
}

}  // namespace

const char* text_line_break() { return "\r\n"; }

std::tm local_time(std::time_t t) {
    std::tm local{};
    // The Windows localtime_s takes the destination first, the reverse of the POSIX localtime_r
    // order.
    localtime_s(&local, &t);
    return local;
}

std::tm local_today() { return local_time(std::time(nullptr)); }

// Writes a temporary file, flushes it, closes it and moves it over the target, in that order; on
// failure the temporary file is deleted. `error` may be null and is left alone on success.
bool write_file_replacing(const std::string& path, const std::string& bytes, int* error) {
    auto failed = [error](int err) {
        if (error != nullptr) *error = err;
        return false;
    };
    if (path.empty() || path.back() == '/' || path.back() == '\\') return failed(EISDIR);
    const std::wstring target = widen(path);
    // The path is not empty here, so an empty result means that the conversion failed.
    if (target.empty()) return failed(EINVAL);
    // INVALID_FILE_ATTRIBUTES has all bits set, so it must be ruled out before single bits are
    // tested. A target that does not exist yet ends up here too and passes both checks.
    const DWORD attributes = GetFileAttributesW(target.c_str());
    // Only a regular file is replaced: not a folder, not a device.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return failed(EISDIR);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) return failed(EINVAL);
    // Both separators count. With neither, the folder stays empty and the temporary name is
    // relative to the current directory, just like the target.
    const std::size_t cut = target.find_last_of(L"\\/");
    const std::wstring folder = cut == std::wstring::npos ? std::wstring() : target.substr(0, cut + 1);
    const std::wstring name = cut == std::wstring::npos ? target : target.substr(cut + 1);
    // The new file sits in the same folder, so the move never crosses volumes.
    std::wstring temporary;
    // The cut leaves room for the suffix: 1 + 200 characters, then at most 11 for the process id,
    // 7 for the ticks and 11 for the counter, 230 in all, below the usual limit of 255.
    const HANDLE h = create_temporary(folder, L"." + name.substr(0, 200), temporary);
    if (h == INVALID_HANDLE_VALUE) return failed(errno_of(GetLastError()));
    DWORD err = ERROR_SUCCESS;
    // Flushing before the move keeps the target name from standing for data that has not reached
    // the disk.
    if (!write_all(h, bytes) || !FlushFileBuffers(h)) err = GetLastError();
    // The handle shares nothing, so the move below would fail while it is open. An error from the
    // write is kept over one from the close.
    if (!CloseHandle(h) && err == ERROR_SUCCESS) err = GetLastError();
    if (err == ERROR_SUCCESS &&
        !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        err = GetLastError();
    if (err == ERROR_SUCCESS) return true;
    // The reason is already saved in `err`; this call may change the last error.
    DeleteFileW(temporary.c_str());
    return failed(errno_of(err));
}

// Adds bytes to the end and returns true only after a flush. CREATE_NEW demands that the file is
// absent, OPEN_EXISTING that it is present. A failed call may leave part of the bytes in the file.
bool append_durably(const std::string& path, const std::string& bytes, bool create_new, int* error) {
    auto failed = [error](DWORD err) {
        if (error != nullptr) *error = err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS ? EEXIST : errno_of(err);
        return false;
    };
    const std::wstring name = widen(path);
    if (name.empty()) return failed(ERROR_INVALID_NAME);
    // Append access without general write access makes each write land at the end of the file.
    // Others may read meanwhile but not write.
    const HANDLE h = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 create_new ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failed(GetLastError());
    DWORD err = ERROR_SUCCESS;
    // A device name such as NUL can be opened like a file; the handle type tells them apart. The
    // code chosen here reaches the caller as EINVAL.
    if (GetFileType(h) != FILE_TYPE_DISK)
        err = ERROR_INVALID_NAME;
    else if (!write_all(h, bytes) || !FlushFileBuffers(h))
        err = GetLastError();
    if (!CloseHandle(h) && err == ERROR_SUCCESS) err = GetLastError();
    // failed() stores the reason and returns false, so the expression is true exactly on success.
    return err == ERROR_SUCCESS || failed(err);
}

bool cut_file_durably(const std::string& path, unsigned long long size, int* error) {
    const std::wstring name = widen(path);
    const HANDLE h = name.empty() ? INVALID_HANDLE_VALUE
                                  : CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // GetLastError counts only if the open was really tried; an empty name never got that far.
    DWORD err = h == INVALID_HANDLE_VALUE ? (name.empty() ? ERROR_INVALID_NAME : GetLastError()) : ERROR_SUCCESS;
    if (h != INVALID_HANDLE_VALUE) {
        // SetEndOfFile cuts at the current file position, so the pointer has to be moved first. A
        // size past the end makes the file longer.
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(size);
        if (GetFileType(h) != FILE_TYPE_DISK)
            err = ERROR_INVALID_NAME;
        else if (!SetFilePointerEx(h, at, nullptr, FILE_BEGIN) || !SetEndOfFile(h) || !FlushFileBuffers(h))
            err = GetLastError();
        if (!CloseHandle(h) && err == ERROR_SUCCESS) err = GetLastError();
    }
    if (err == ERROR_SUCCESS) return true;
    if (error != nullptr) *error = errno_of(err);
    return false;
}

}  // namespace vm
