// The texture-script library's calls: the bracket, script files, and the
// effect chain the engine builds and runs over its images.
#include "platform/isl/isl.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/large_pages.h"
#include "platform/isl/effects.h"
#include "platform/isl/script_runtime.h"

namespace tvn::isl {
namespace {

// Script files larger than this are not texture scripts.
constexpr long kMaxScriptBytes = 4L << 20;
// Longest first line looked at before deciding a file is not a script.
constexpr size_t kMaxScriptLine = 256;
// Largest image side execute_script_on_image accepts.
constexpr int kMaxImageSide = 65535;

struct Library {
  bool open = false;
  bool loaded = false;
  int width = 0, height = 0;
  std::string code;       // the script after its first line (line numbers kept)
  std::string chunkName;  // "@path", so Lua messages name the file
  ChainEntry chain[kMaxEffects];
  int chainCount = 0;
  char error[512] = "";
};

Library g;

void set_error(const char* text) { std::snprintf(g.error, sizeof g.error, "%s", text); }

void forget_script() {
  g.loaded = false;
  g.width = g.height = 0;
  std::string().swap(g.code);
  std::string().swap(g.chunkName);
}

void reset() {
  forget_script();
  g.chainCount = 0;
  g.error[0] = '\0';
}

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads the script line of `path`. When `code` is given, also reads the rest
// of the file into it (starting with the first line's line break, so Lua's
// line numbers match the file's). Returns false when the file is not a
// script.
bool read_script_file(const char* path, int* width, int* height, std::string* code) {
  if (!path || !*path) return false;
  std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path, "rb"));
  if (!f) return false;
  char head[kMaxScriptLine];
  size_t got = std::fread(head, 1, sizeof head, f.get());
  const char* end = static_cast<const char*>(std::memchr(head, '\n', got));
  if (!end && got == sizeof head) return false;  // no line break within reach
  size_t lineLength = end ? size_t(end - head) : got;
  if (!parse_script_line(head, lineLength, width, height)) return false;
  if (!code) return true;
  code->assign(head + lineLength, got - lineLength);
  char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) {
    if (code->size() + n > size_t(kMaxScriptBytes)) return false;
    code->append(chunk, n);
  }
  return !std::ferror(f.get());
}

bool image_size_ok(int w, int h) { return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide; }

// Runs the enabled entries over the image. The effects read one buffer and
// write another; the caller's pixels change only once every step succeeded.
bool run_chain(const ChainEntry* entries, int count, uint8_t* pixels, int w, int h) {
  int enabled = 0;
  for (int i = 0; i < count; ++i) enabled += entries[i].enabled != 0;
  if (enabled == 0) return true;
  const size_t bytes = size_t(w) * size_t(h) * 4;
  std::unique_ptr<uint8_t[]> a(new (std::nothrow) uint8_t[bytes]);
  std::unique_ptr<uint8_t[]> b(enabled > 1 ? new (std::nothrow) uint8_t[bytes] : nullptr);
  if (!a || (enabled > 1 && !b)) {
    set_error("not enough memory for the effect buffers");
    return false;
  }
  PreferLargePages(a.get(), int64_t(bytes));
  if (b) PreferLargePages(b.get(), int64_t(bytes));
  copy_pixels(pixels, a.get(), w, h);
  if (enabled == 1) {
    // A single effect writes straight into the caller's image; effects never
    // fail after they started writing.
    for (int i = 0; i < count; ++i)
      if (entries[i].enabled) {
        const EffectEntry* e = find_effect(entries[i].number);
        if (!e || !e->run(a.get(), pixels, w, h, entries[i].values)) {
          set_error("an effect failed");
          return false;
        }
      }
    return true;
  }
  uint8_t* from = a.get();
  uint8_t* to = b.get();
  for (int i = 0; i < count; ++i) {
    if (!entries[i].enabled) continue;
    const EffectEntry* e = find_effect(entries[i].number);
    if (!e || !e->run(from, to, w, h, entries[i].values)) {
      set_error("an effect failed");
      return false;
    }
    std::swap(from, to);
  }
  copy_pixels(from, pixels, w, h);
  return true;
}

// The chain over several images: one shared run when the chain is a single
// effect with a shared form, else each image on its own (planes need the
// shared form).
bool run_chain_many(const ChainEntry* entries, int count, uint8_t* const* images, const int* channels, int n, int w,
                    int h) {
  const ChainEntry* only = nullptr;
  int enabled = 0;
  for (int i = 0; i < count; ++i)
    if (entries[i].enabled) ++enabled, only = &entries[i];
  const EffectEntry* e = enabled == 1 ? find_effect(only->number) : nullptr;
  bool planes = false;
  for (int i = 0; channels && i < n; ++i) planes = planes || channels[i] == 1;
  if (!e || !e->runMany) {
    if (planes) {
      set_error("only a single geometric effect runs on planes");
      return false;
    }
    for (int i = 0; i < n; ++i)
      if (!run_chain(entries, count, images[i], w, h)) return false;
    return true;
  }
  std::vector<std::unique_ptr<uint8_t[]>> copies(static_cast<size_t>(n));
  std::vector<const uint8_t*> src(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int c = channels ? channels[i] : 4;
    const size_t bytes = size_t(w) * size_t(h) * size_t(c);
    copies[size_t(i)].reset(new (std::nothrow) uint8_t[bytes]);
    if (!copies[size_t(i)]) {
      set_error("not enough memory for the effect buffers");
      return false;
    }
    src[size_t(i)] = copies[size_t(i)].get();
    PreferLargePages(copies[size_t(i)].get(), int64_t(bytes));
    copy_plane(images[i], copies[size_t(i)].get(), w, h, c);
  }
  if (!e->runMany(Pictures{src.data(), images, n, channels}, w, h, only->values)) {
    set_error("an effect failed");
    return false;
  }
  return true;
}

template <class F>
int guarded(F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    set_error("not enough memory");
    return 0;
  }
}

}  // namespace

int initialize() {
  return guarded([] {
    reset();
    g.open = true;
    return 1;
  });
}

int finish() {
  return guarded([] {
    reset();
    g.open = false;
    return 1;
  });
}

int load_script_from_file(const char* path) {
  return guarded([&] {
    if (!g.open) return 0;
    forget_script();
    int w = 0, h = 0;
    std::string code;
    if (!read_script_file(path, &w, &h, &code)) {
      set_error("not a texture script");
      return 0;
    }
    std::string chunkName = std::string("@") + path;
    char message[512];
    if (!compile_script(code.data(), code.size(), chunkName.c_str(), message, sizeof message)) {
      set_error(message);
      return 0;
    }
    g.code.swap(code);
    g.chunkName.swap(chunkName);
    g.width = w;
    g.height = h;
    g.loaded = true;
    return 1;
  });
}

int init_buffers() {
  return guarded([] { return g.open && g.loaded ? 1 : 0; });
}

int read_script_header_from_file(const char* path, uint8_t* header) {
  return guarded([&] {
    if (!header) return 0;
    std::memset(header, 0, kHeaderBytes);
    int w = 0, h = 0;
    if (!g.open || !read_script_file(path, &w, &h, nullptr)) {
      set_error("not a texture script");
      return 0;
    }
    const int32_t fields[5] = {kHeaderBytes, 4, w, h, w * 4};
    std::memcpy(header, "TVNTEX1", 8);
    std::memcpy(header + 8, fields, sizeof fields);
    return 1;
  });
}

int execute_script(uint8_t* buffer) {
  return guarded([&] {
    if (!g.open || !g.loaded || !buffer) return 0;
    const size_t bytes = size_t(g.width) * size_t(g.height) * 4;
    std::unique_ptr<uint8_t[]> picture(new (std::nothrow) uint8_t[bytes]);
    std::unique_ptr<ScriptEffects> queued(new (std::nothrow) ScriptEffects);
    if (!picture || !queued) {
      set_error("not enough memory for the picture");
      return 0;
    }
    char message[512];
    if (!render_script(g.code.data(), g.code.size(), g.chunkName.c_str(), g.width, g.height, picture.get(),
                       queued.get(), message, sizeof message)) {
      set_error(message);
      return 0;
    }
    if (!run_chain(queued->entries, queued->count, picture.get(), g.width, g.height)) return 0;
    std::memcpy(buffer, picture.get(), bytes);
    return 1;
  });
}

int add_effect(int number, int enabled) {
  return guarded([&] {
    if (!g.open || !find_effect(number) || g.chainCount >= kMaxEffects) return 0;
    ChainEntry& e = g.chain[g.chainCount++];
    e.number = number;
    e.enabled = enabled != 0;
    for (double& v : e.values) v = 0.0;
    return 1;
  });
}

int set_effect_value(int effect, int index, double value) {
  return guarded([&] {
    if (!g.open || effect < 0 || effect >= g.chainCount || index < 0 || index >= kValueCount) return 0;
    g.chain[g.chainCount - 1 - effect].values[index] = value;
    return 1;
  });
}

int execute_script_on_image(uint8_t* pixels, int width, int height) {
  return guarded([&] {
    if (!g.open || !pixels || !image_size_ok(width, height)) return 0;
    return run_chain(g.chain, g.chainCount, pixels, width, height) ? 1 : 0;
  });
}

int execute_script_on_images(uint8_t* const* images, const int* channels, int count, int width, int height) {
  return guarded([&] {
    if (!g.open || !images || count <= 0 || !image_size_ok(width, height)) return 0;
    for (int i = 0; i < count; ++i)
      if (!images[i] || (channels && channels[i] != 1 && channels[i] != 4)) return 0;
    return run_chain_many(g.chain, g.chainCount, images, channels, count, width, height) ? 1 : 0;
  });
}

int effect_runs_planes(int number) {
  const EffectEntry* e = find_effect(number);
  return e && e->runMany ? 1 : 0;
}

const char* last_error() { return g.error; }

}  // namespace tvn::isl
