// Fakes for the file transfer's ports: a file system held in memory with the Windows path rules
// (backslashes, drive letters, names compared without regard to case), and a transfer window
// that records what the protocol told it and answers the overwrite question from a script.
// Thread-safe (one lock per object).
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/transfer/file_system_port.h"
#include "core/transfer/transfer_window_port.h"

namespace qs::test {

class FakeFileSystem : public FileSystemPort {
 public:
  // ---- Knobs ----
  // A file (its folders are made as needed); paths like "C:\docs\a.txt".
  void AddFile(std::string_view path, std::string bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    // Folders are keyed by prefixes that end before a backslash, so "C:\docs\a.txt" adds "c:" and
    // "c:\docs" but never the file's own key.
    AddFoldersAbove(Key(path));
    files_[Key(path)] = {std::string(path), std::move(bytes)};
  }
  void AddFolder(std::string_view path) {
    std::lock_guard<std::mutex> hold(lock_);
    // The added backslash makes the folder's own key one of the prefixes: "C:\docs\x" gives "c:",
    // "c:\docs" and "c:\docs\x".
    AddFoldersAbove(Key(path) + "\\");
    folders_.insert(Key(path));
  }
  // Opening this path fails with `error` (reading and writing).
  void FailOpen(std::string_view path, std::string error) {
    std::lock_guard<std::mutex> hold(lock_);
    // Keyed by Key(path), so any case or slash spelling of the path fails; both open methods check
    // this before looking for the file or folder.
    failing_[Key(path)] = std::move(error);
  }
  void SetSpecialFolders(std::optional<std::string> desktop, std::optional<std::string> documents) {
    std::lock_guard<std::mutex> hold(lock_);
    desktop_ = std::move(desktop);
    documents_ = std::move(documents);
  }

  // ---- Looking at it ----
  std::optional<std::string> FileBytes(std::string_view path) const {
    std::lock_guard<std::mutex> hold(lock_);
    // The lookup is case-insensitive and accepts '/' for '\', since it goes through Key.
    const auto it = files_.find(Key(path));
    if (it == files_.end()) return std::nullopt;
    return it->second.bytes;
  }

  // ---- FileSystemPort ----
  bool ListFolder(std::string_view folder, std::vector<FileEntry>& entries,
                  std::string& error) override {
    std::lock_guard<std::mutex> hold(lock_);
    std::string key = Key(folder);
    // A trailing backslash is dropped so that "C:\" lists the key "c:".
    if (!key.empty() && key.back() == '\\') key.pop_back();
    if (!folders_.count(key)) {
      error = "The system cannot find the path specified.";
      return false;
    }
    entries.clear();
    // ".." comes first in every listing, the drive root included.
    entries.push_back({"..", "", FILE_ATTRIBUTE_FOLDER_BIT, 0});
    for (const std::string& f : folders_) {
      // Scans every folder and keeps those whose Parent is this key; "c:" has the parent "" and so
      // is never listed as anyone's child.
      if (Parent(f) == key) entries.push_back({Name(f), "", FILE_ATTRIBUTE_FOLDER_BIT, 0});
    }
    for (const auto& [k, file] : files_) {
      if (Parent(k) == key) {
        // File names come from the path as first written, so they keep their case, while folder
        // names come from the lower-cased key. Folders come before files, and each group is in key
        // order.
        entries.push_back({Name(file.path), "", 0x20, static_cast<int64_t>(file.bytes.size())});
      }
    }
    return true;
  }
  // Always this one drive, whatever folders_ holds.
  std::vector<FileEntry> ListDrives() override { return {{"C:\\", "", 3, 0}}; }
  std::optional<std::string> DesktopFolder() override {
    std::lock_guard<std::mutex> hold(lock_);
    return desktop_;
  }
  std::optional<std::string> DocumentsFolder() override {
    std::lock_guard<std::mutex> hold(lock_);
    return documents_;
  }
  std::unique_ptr<ReadableFile> OpenForReading(std::string_view path,
                                               std::string& error) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (Fails(path, error)) return nullptr;
    const auto it = files_.find(Key(path));
    if (it == files_.end()) {
      error = "The system cannot find the file specified.";
      return nullptr;
    }
    // The Reader receives a copy of the bytes as they are now, so later writes to this path are
    // not seen through it.
    return std::make_unique<Reader>(it->second.bytes);
  }
  std::unique_ptr<WritableFile> OpenForWriting(std::string_view path,
                                               std::string& error) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (Fails(path, error)) return nullptr;
    // The parent folder must already exist; opening for writing creates no folders.
    if (!folders_.count(Parent(Key(path)))) {
      error = "The system cannot find the path specified.";
      return nullptr;
    }
    // operator[] creates an empty entry at once, so the file exists with size 0 before any write.
    // An existing file keeps its bytes until Truncate or WriteAt changes them.
    File& file = files_[Key(path)];
    if (file.path.empty()) file.path = std::string(path);
    // The Writer holds a reference to this object, so it must not outlive the FakeFileSystem.
    return std::make_unique<Writer>(*this, Key(path));
  }
  bool CreateFolder(std::string_view path) override {
    std::lock_guard<std::mutex> hold(lock_);
    std::string key = Key(path);
    if (!key.empty() && key.back() == '\\') key.pop_back();
    // Not recursive: this fails when the folder already exists or its parent is missing.
    if (folders_.count(key) || !folders_.count(Parent(key))) return false;
    folders_.insert(key);
    return true;
  }
  bool Exists(std::string_view path) override {
    std::lock_guard<std::mutex> hold(lock_);
    return files_.count(Key(path)) > 0 || folders_.count(Key(path)) > 0;
  }
  bool IsFolder(std::string_view path) override {
    std::lock_guard<std::mutex> hold(lock_);
    return folders_.count(Key(path)) > 0;
  }

 private:
  struct File {
    // Used by ListFolder for the name shown.
    std::string path;  // as first written
    std::string bytes;
  };
  class Reader : public ReadableFile {
   public:
    explicit Reader(std::string bytes) : bytes_(std::move(bytes)) {}
    int64_t Size() override { return static_cast<int64_t>(bytes_.size()); }
    int64_t ReadAt(int64_t offset, char* buffer, int64_t capacity) override {
      if (offset < 0) return -1;
      // Size 10, offset 8, capacity 5 gives 2 bytes; an offset of 10 or more gives 0.
      if (offset >= Size()) return 0;
      const int64_t n = std::min(capacity, Size() - offset);
      bytes_.copy(buffer, static_cast<size_t>(n), static_cast<size_t>(offset));
      return n;
    }

   private:
    const std::string bytes_;
  };
  class Writer : public WritableFile {
   public:
    Writer(FakeFileSystem& fs, std::string key) : fs_(fs), key_(std::move(key)) {}
    bool WriteAt(int64_t offset, std::string_view data) override {
      std::lock_guard<std::mutex> hold(fs_.lock_);
      // operator[] recreates the entry if it is gone.
      std::string& bytes = fs_.files_[key_].bytes;
      const size_t end = static_cast<size_t>(offset) + data.size();
      // A gap is padded with zero bytes: "abc" with WriteAt(5, "xy") becomes "abc\0\0xy".
      if (bytes.size() < end) bytes.resize(end, '\0');
      bytes.replace(static_cast<size_t>(offset), data.size(), data);
      return true;
    }
    bool Truncate(int64_t length) override {
      std::lock_guard<std::mutex> hold(fs_.lock_);
      // Shrinks the file, or grows it with zero bytes.
      fs_.files_[key_].bytes.resize(static_cast<size_t>(length), '\0');
      return true;
    }

   private:
    FakeFileSystem& fs_;
    const std::string key_;
  };

  // Example: "C:/Docs/A.TXT" becomes "c:\docs\a.txt".
  static std::string Key(std::string_view path) {
    std::string key(path);
    std::replace(key.begin(), key.end(), '/', '\\');
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
  }
  // "c:\docs\a.txt" gives "c:\docs"; "c:" gives "".
  static std::string Parent(const std::string& key) {
    const size_t slash = key.rfind('\\');
    return slash == std::string::npos ? std::string() : key.substr(0, slash);
  }
  static std::string Name(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
  }
  // Every folder above `key` ("c:" for "c:\docs\a.txt" too).
  void AddFoldersAbove(const std::string& key) {
    for (size_t slash = key.find('\\'); slash != std::string::npos;
         slash = key.find('\\', slash + 1)) {
      folders_.insert(key.substr(0, slash));
    }
  }
  // Callers already hold lock_.
  bool Fails(std::string_view path, std::string& error) const {
    const auto it = failing_.find(Key(path));
    if (it == failing_.end()) return false;
    error = it->second;
    return true;
  }

  // Mutable so that the const FileBytes can lock it.
  mutable std::mutex lock_;
  std::map<std::string, File> files_;
  // Starts with the drive root, so "C:\" exists and files can be written directly under it.
  std::set<std::string> folders_{"c:"};
  std::map<std::string, std::string> failing_;
  // These defaults are not added to folders_, so listing them fails until a test adds the folders.
  std::optional<std::string> desktop_ = "C:\\Users\\user\\Desktop";
  std::optional<std::string> documents_ = "C:\\Users\\user\\Documents";
};

class FakeTransferWindow : public TransferWindowPort {
 public:
  // The answer of the overwrite confirmation (nothing: accept every target as given).
  void AnswerOverwrite(std::optional<std::string> targets) {
    std::lock_guard<std::mutex> hold(lock_);
    overwrite_answer_ = std::move(targets);
  }
  // "listed", "expanded:TEXT", "existing:TEXT", "failed:TEXT", "progress:PATH:PERCENT",
  // "confirm:TARGETS|EXISTING|remote" in the order they came.
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

  void RemoteListed() override { Log("listed"); }
  void Expanded(std::string_view path_list) override { Log("expanded:" + std::string(path_list)); }
  void ExistingReported(std::string_view reply) override {
    Log("existing:" + std::string(reply));
  }
  void TransferFailed(std::string_view text) override { Log("failed:" + std::string(text)); }
  void ShowProgress(std::string_view path, int percent) override {
    Log("progress:" + std::string(path) + ":" + std::to_string(percent));
  }
  std::string ConfirmOverwrite(std::string_view targets, std::string_view existing,
                               bool remote_system) override {
    // Log takes lock_ itself, so it runs before the lock below is taken; std::mutex is not
    // recursive.
    Log("confirm:" + std::string(targets) + "|" + std::string(existing) + "|" +
        (remote_system ? "remote" : "local"));
    std::lock_guard<std::mutex> hold(lock_);
    // With no answer set, the targets are returned unchanged.
    return overwrite_answer_ ? *overwrite_answer_ : std::string(targets);
  }

 private:
  void Log(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(line));
  }
  mutable std::mutex lock_;
  std::optional<std::string> overwrite_answer_;
  std::vector<std::string> calls_;
};

}  // namespace qs::test
