/* The lean converter the converter's whole process is timed beside: plain C, the QSH file mapped,
 * its 5-6-5 pixels (the file's last width x height x 2 bytes, as a format-3 screenshot ends)
 * expanded to 24 bits and run-length encoded in one flat stream, top row first, into a 64 KiB
 * buffer written as it fills. It knows nothing of the file's chunks: the benchmark that runs it
 * gives the picture's size.
 * Usage: lean_qsh2tga INPUT.qsh OUTPUT.tga WIDTH HEIGHT */
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static uint8_t out[65536];
static size_t used;
static int fd_out;

static int flush_out(void) {
  size_t done = 0;
  while (done < used) {
    ssize_t n = write(fd_out, out + done, used - done);
    if (n <= 0) return 0;
    done += (size_t)n;
  }
  used = 0;
  return 1;
}

static void put_pixel(uint8_t* p, uint16_t v) {
  const unsigned r = v >> 11, g = (v >> 5) & 63, b = v & 31;
  p[0] = (uint8_t)(b << 3);
  p[1] = (uint8_t)(g << 2);
  p[2] = (uint8_t)(r << 3);
}

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const size_t width = (size_t)atoi(argv[3]), height = (size_t)atoi(argv[4]);
  const size_t count = width * height;
  const int in = open(argv[1], O_RDONLY);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || (size_t)st.st_size < count * 2) return 1;
  const uint8_t* map = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, in, 0);
  if (map == MAP_FAILED) return 1;
  const uint8_t* px = map + st.st_size - count * 2;
  fd_out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd_out < 0) return 1;
  const uint8_t header[18] = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, (uint8_t)width,
                              (uint8_t)(width >> 8), (uint8_t)height, (uint8_t)(height >> 8), 24,
                              0x20};
  memcpy(out, header, sizeof header);
  used = sizeof header;
#define AT(i) ((uint16_t)(px[2 * (i)] | px[2 * (i) + 1] << 8))
  for (size_t i = 0; i < count;) {
    if (sizeof out - used < 1 + 3 * 128 && !flush_out()) return 1;
    size_t run = 1;
    while (run < 128 && i + run < count && AT(i + run) == AT(i)) ++run;
    if (run >= 2) {
      out[used++] = (uint8_t)(0x80 | (run - 1));
      put_pixel(out + used, AT(i));
      used += 3;
      i += run;
      continue;
    }
    size_t raw = 1;
    while (raw < 128 && i + raw < count && !(i + raw + 1 < count && AT(i + raw) == AT(i + raw + 1)))
      ++raw;
    out[used++] = (uint8_t)(raw - 1);
    for (size_t k = 0; k < raw; ++k, used += 3) put_pixel(out + used, AT(i + k));
    i += raw;
  }
  if (!flush_out() || close(fd_out) != 0) return 1;
  return 0;
}
