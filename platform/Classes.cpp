// Classes.cpp: the copy defaults of TPersistent and the memory and file streams.
#include "Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace platform {

// The end of the line for a copy: it is reached when neither the target's CopyFrom nor the
// source's CopyTo knows the other class.
void TPersistent::CopyTo(TPersistent* Dest) {
  throw EConvertError(Format("Cannot assign a %s to a %s", ClassName(),
                             Dest != nullptr ? Dest->ClassName() : "nil"));
}

void TPersistent::CopyFrom(TPersistent* Source) {
  if (Source != nullptr) {
    Source->CopyTo(this);
    return;
  }
  throw EConvertError(Format("Cannot assign a %s to a %s", "nil", ClassName()));
}

// ---- TStream ----

int64_t TStream::Size() {
  // Works for any seekable stream by going to the end and back; the caller's position is restored
  // before returning.
  const int64_t pos = Seek(0, TSeekOrigin::soCurrent);
  const int64_t end = Seek(0, TSeekOrigin::soEnd);
  Seek(pos, TSeekOrigin::soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
  // A count of 0 never reaches Read, so the buffer is not looked at.
  if (Count < 0 || (Count != 0 && Read(Buffer, Count) != Count)) throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, int64_t Count) {
  if (Count < 0 || (Count != 0 && Write(Buffer, Count) != Count)) throw EWriteError();
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count) {
  if (Count == 0) {
    // Only a Count of 0 rewinds the source; any other count starts where the source stands.
    Source.SetPosition(0);
    Count = Source.Size();
  }
  if (Count < 0) throw EReadError();
  constexpr int64_t kChunk = 64 * 1024;
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min(Count, kChunk)));
  int64_t left = Count;
  // Copying 150000 bytes takes chunks of 65536, 65536 and 18928. If the source runs short, the
  // chunks before that have already been written.
  while (left > 0) {
    const int64_t n = std::min(left, kChunk);
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return Count;
}

int64_t TStream::SeekTarget(int64_t Base, int64_t Offset) {
  // The upper limit is tested by subtraction, because adding first could overflow a signed value.
  // A Base that is not negative cannot overflow with a negative Offset.
  if ((Offset < 0 && Base + Offset < 0) ||
      (Offset > 0 && Base > std::numeric_limits<int64_t>::max() - Offset))
    throw EStreamError("Invalid stream position");
  return Base + Offset;
}

// ---- TMemoryStream ----

TMemoryStream::TMemoryStream(const void* Data, int64_t Count) {
  if (Count > 0) {
    const auto* p = static_cast<const uint8_t*>(Data);
    data_.assign(p, p + Count);
  }
}

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
  const int64_t size = Size();
  // Seek may leave the position beyond the end; reading there delivers nothing and does not move
  // it.
  if (Count <= 0 || pos_ >= size) return 0;
  const int64_t n = std::min(Count, size - pos_);
  std::memcpy(Buffer, data_.data() + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TMemoryStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  // Tested before the addition so that end cannot overflow.
  if (pos_ > std::numeric_limits<int64_t>::max() - Count) throw EWriteError();
  const int64_t end = pos_ + Count;
  try {
    // Growing also fills any gap left by a seek. With 4 bytes held and the position at 10, writing
    // 2 makes the size 12 and bytes 4 to 9 zero. The position moves only after the copy, so a
    // failed growth leaves it alone.
    if (end > Size()) data_.resize(static_cast<size_t>(end));
  } catch (const std::bad_alloc&) {
    throw EWriteError();
  } catch (const std::length_error&) {
    throw EWriteError();
  }
  std::memcpy(data_.data() + pos_, Buffer, static_cast<size_t>(Count));
  pos_ = end;
  return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t base = 0;
  switch (Origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = pos_; break;
    case TSeekOrigin::soEnd: base = Size(); break;
  }
  pos_ = SeekTarget(base, Offset);
  return pos_;
}

void TMemoryStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size");
  try {
    data_.resize(static_cast<size_t>(NewSize));
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory();
  } catch (const std::length_error&) {
    throw EOutOfMemory();
  }
}

void TMemoryStream::Clear() {
  data_.clear();
  data_.shrink_to_fit();
  pos_ = 0;
}

// Size puts the source back at 0, where ReadBuffer then starts. This stream also ends at position
// 0, ready to be read.
void TMemoryStream::LoadFromStream(TStream& Stream) {
  Stream.SetPosition(0);
  const int64_t count = Stream.Size();
  SetSize(count);
  pos_ = 0;
  if (count > 0) Stream.ReadBuffer(data_.data(), count);
}

// Writes at the destination's current position without rewinding it, and ignores this stream's own
// position.
void TMemoryStream::SaveToStream(TStream& Stream) {
  if (!data_.empty()) Stream.WriteBuffer(data_.data(), Size());
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead);
  LoadFromStream(file);
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  TFileStream file(FileName, fmCreate);
  SaveToStream(file);
}

// ---- TFileStream and THandleStream ----

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode)
    : THandleStream(-1), fileName_(FileName) {
  // Tested before the mode is masked: the low two bits of fmCreate are 0, which would otherwise
  // pass for fmOpenRead.
  if (Mode == fmCreate) {
    handle_ = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (handle_ < 0) throw EFCreateError(FileName);
    return;
  }
  int flags = O_RDONLY;
  switch (Mode & 0x3) {
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    default: flags = O_RDONLY; break;
  }
  handle_ = ::open(FileName.c_str(), flags | O_CLOEXEC);
  if (handle_ < 0) throw EFOpenError(FileName);
  struct stat st {};
  // Opening a directory read-only succeeds on POSIX systems, so directories are turned away here.
  // The handle is closed by hand because the destructor does not run when the constructor throws.
  if (::fstat(handle_, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(handle_);
    handle_ = -1;
    throw EFOpenError(FileName);
  }
}

TFileStream::~TFileStream() {
  if (handle_ >= 0) ::close(handle_);
}

int64_t THandleStream::Read(void* Buffer, int64_t Count) {
  // Gathered bytes go out first, so that the handle's offset matches the stream's position and the
  // read can see them.
  FlushBuffer();
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(Buffer);
  while (done < Count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    const ssize_t n = ::read(handle_, p + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    // End of file and a read error both end the loop with a short count, which ReadBuffer turns
    // into EReadError.
    if (n <= 0) break;
    done += n;
  }
  return done;
}

void THandleStream::WriteDirect(const uint8_t* Data, int64_t Count) {
  int64_t done = 0;
  while (done < Count) {
    const size_t chunk = static_cast<size_t>(std::min<int64_t>(Count - done, 1 << 30));
    const ssize_t n = ::write(handle_, Data + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes counts as a failure too; otherwise the loop could spin for ever.
    if (n <= 0) throw EWriteError();
    done += n;
  }
}

int64_t THandleStream::Write(const void* Buffer, int64_t Count) {
  if (Count <= 0) return 0;
  const auto* p = static_cast<const uint8_t*>(Buffer);
  if (bufferSize_ == 0) {
    WriteDirect(p, Count);
    return Count;
  }
  // With a 4096-byte block and the cursor at 4000, 200 more bytes would reach 4200, so the block
  // is written and the 200 start a new one.
  if (cursor_ + static_cast<uint64_t>(Count) > bufferSize_) FlushBuffer();
  if (static_cast<uint64_t>(Count) >= bufferSize_) {
    WriteDirect(p, Count);
    return Count;
  }
  if (buffer_.capacity() == 0) buffer_.reserve(bufferSize_);
  // Over what was gathered after the position (after a seek back), then on at its end.
  const size_t count = static_cast<size_t>(Count);
  // With 10 bytes gathered and the cursor at 6, writing 7 overwrites 4 and appends 3, leaving both
  // size and cursor at 13.
  const size_t over = std::min(count, buffer_.size() - cursor_);
  std::memcpy(buffer_.data() + cursor_, p, over);
  buffer_.insert(buffer_.end(), p + over, p + count);
  cursor_ += count;
  return Count;
}

void THandleStream::FlushBuffer() {
  if (buffer_.empty()) return;
  // Both values are saved because the block is reset before the closing seek needs them. Writing
  // leaves the handle at the block's end; with size 10 and cursor 6 it then moves back 4.
  const size_t size = buffer_.size(), cursor = cursor_;
  // Emptied either way (keeping its block for the next writes): a failed write is not retried.
  try {
    WriteDirect(buffer_.data(), static_cast<int64_t>(size));
  } catch (...) {
    buffer_.clear();
    cursor_ = 0;
    blockStart_ = -1;
    throw;
  }
  buffer_.clear();
  cursor_ = 0;
  blockStart_ = -1;
  // After a seek back inside the block, the stream goes on from there.
  if (cursor != size) SeekHandle(static_cast<int64_t>(cursor) - static_cast<int64_t>(size), SEEK_CUR);
}

// Moves the file handle itself and knows nothing of the gathered block, so callers flush first
// unless they are only asking for the offset.
int64_t THandleStream::SeekHandle(int64_t Offset, int Whence) {
  const off_t r = ::lseek(handle_, static_cast<off_t>(Offset), Whence);
  if (r < 0) throw EStreamError("Invalid stream position");
  return static_cast<int64_t>(r);
}

int64_t THandleStream::BlockStart() {
  // The cached value holds because the handle does not move while bytes are gathered; FlushBuffer
  // clears it once the block is written.
  if (blockStart_ < 0) blockStart_ = SeekHandle(0, SEEK_CUR);
  return blockStart_;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence = SEEK_SET;
  if (Origin == TSeekOrigin::soCurrent) whence = SEEK_CUR;
  if (Origin == TSeekOrigin::soEnd) whence = SEEK_END;
  // With nothing gathered, the handle's offset is the stream's position, and the system can do the
  // whole job.
  if (buffer_.empty()) return SeekHandle(Offset, whence);

  const int64_t start = BlockStart();
  const int64_t gathered = static_cast<int64_t>(buffer_.size());
  int64_t base = 0;
  switch (Origin) {
    case TSeekOrigin::soBeginning: base = 0; break;
    case TSeekOrigin::soCurrent: base = start + static_cast<int64_t>(cursor_); break;
    case TSeekOrigin::soEnd: {
      // The end is the file's or the block's, whichever lies further.
      struct stat st {};
      if (::fstat(handle_, &st) != 0) {
        FlushBuffer();
        return SeekHandle(Offset, whence);
      }
      // For a file of 100 bytes with 30 gathered from offset 90, the end is 120, although the file
      // does not show it yet.
      base = std::max<int64_t>(static_cast<int64_t>(st.st_size), start + gathered);
      break;
    }
  }
  const int64_t target = SeekTarget(base, Offset);
  // The block's end is included, since that is where appending goes on. With 50 bytes gathered
  // from 1000, a seek to 1050 only moves the cursor, while 1051 writes the block.
  if (target >= start && target <= start + gathered) {
    cursor_ = static_cast<size_t>(target - start);
    return target;
  }
  FlushBuffer();
  // The target is absolute, so it does not matter where the flush left the handle.
  return SeekHandle(target, SEEK_SET);
}

void THandleStream::SetSize(int64_t NewSize) {
  // Flushed before the cut, or the gathered bytes would be written later and could lengthen the
  // file again.
  FlushBuffer();
  if (NewSize < 0 || ::ftruncate(handle_, static_cast<off_t>(NewSize)) != 0) throw EWriteError();
  // ftruncate does not move the offset, so a position beyond the new end is pulled back to it;
  // TMemoryStream keeps its position instead.
  if (Position() > NewSize) SetPosition(NewSize);
}

}  // namespace platform
