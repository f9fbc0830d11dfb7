// FileSystemPort: the files the transfer protocol lists, reads and writes, with the Windows
// path rules the protocol carries (backslashes, drive letters, names compared without regard
// to case). The Win32 layer maps it onto the system; the headless layer serves a chosen folder
// as drive C:.
// Thread-safe: the receive thread and a sender worker use it at the same time; a file object
// is used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qs {

// Attribute bits and drive types as the listing carries them.
constexpr int32_t FILE_ATTRIBUTE_FOLDER_BIT = 0x10;

// One entry of a folder listing or of the drive view.
struct FileEntry {
  std::string name;       // a name in its folder; a drive root ("C:\") or a special folder's path
  std::string type_text;  // "Disk drive" for A:\ and B:\, a volume label, or empty
  int32_t attributes = 0;  // file attribute bits, or the drive type for a drive
  int64_t size = 0;        // bytes; 0 for drives and folders
  bool operator==(const FileEntry&) const = default;
};

class FileSystemPort {
 public:
  // A file open for reading, from its start to its size.
  class ReadableFile {
   public:
    virtual ~ReadableFile() = default;
    virtual int64_t Size() = 0;
    // Reads up to `capacity` bytes at `offset`: the count (0 at the end), -1 on failure.
    virtual int64_t ReadAt(int64_t offset, char* buffer, int64_t capacity) = 0;
  };
  // A file open for writing without truncation.
  class WritableFile {
   public:
    virtual ~WritableFile() = default;
    virtual bool WriteAt(int64_t offset, std::string_view data) = 0;
    // Cuts the file off at `length` bytes.
    virtual bool Truncate(int64_t length) = 0;
  };

  virtual ~FileSystemPort() = default;
  // The entries of `folder` (a path ending in "\"), "." left out and ".." kept. False with the
  // system's error text when the folder cannot be read.
  virtual bool ListFolder(std::string_view folder, std::vector<FileEntry>& entries,
                          std::string& error) = 0;
  // The drives present (A to Z), each "X:\" with its drive type and type text.
  virtual std::vector<FileEntry> ListDrives() = 0;
  // The user's desktop and documents folders, without a trailing "\"; nothing when the system
  // does not name them.
  virtual std::optional<std::string> DesktopFolder() = 0;
  virtual std::optional<std::string> DocumentsFolder() = 0;
  // Null with the system's error text when the file cannot be opened.
  virtual std::unique_ptr<ReadableFile> OpenForReading(std::string_view path,
                                                       std::string& error) = 0;
  // Creates the file when it is missing; never truncates it.
  virtual std::unique_ptr<WritableFile> OpenForWriting(std::string_view path,
                                                       std::string& error) = 0;
  // Creates one folder; false when it could not be created (it may exist already).
  virtual bool CreateFolder(std::string_view path) = 0;
  // Whether `path` names an existing file or folder, and whether it is a folder.
  virtual bool Exists(std::string_view path) = 0;
  virtual bool IsFolder(std::string_view path) = 0;
};

}  // namespace qs
