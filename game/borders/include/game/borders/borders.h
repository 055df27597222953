#pragma once
// The owner of one border manifest and of the images decoded for it: loads the manifest, answers the game glue's
// questions about it, decodes its assets from a cartridge image and composes a style's canvas for a screen.
// Not thread-safe: the caller serialises every use.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/borders/image.h"
#include "game/borders/manifest.h"

namespace qvcws {

// A canvas above this width or height is refused; the renderer accepts nothing larger.
inline constexpr std::int64_t kMaxCanvasSide = 8192;

class Borders {
public:
    Borders();
    ~Borders();

    // On success the new manifest replaces the old one and the asset cache is emptied; on failure nothing
    // changes and `error` holds one message.
    bool loadManifest(const std::string& text, std::string& error);
    bool loadManifestFile(const std::string& path, std::string& error);

    // The header's game code against the manifest's "code"; passes every image of 64 bytes or more when the
    // manifest names none.
    bool checkRom(const Rom& rom, std::string& error) const;
    std::string expectedSha1() const;
    std::vector<std::string> styles() const;
    std::string styleLabel(const std::string& name) const;
    std::string defaultStyle() const;
    std::vector<ScreenInfo> screens() const;
    // The first screen whose match list holds the offset; empty when none does.
    std::string screenForBgLoad(std::uint32_t offset) const;
    std::vector<std::string> assetNames() const;
    std::int32_t defaultSideWidth() const;
    std::int32_t gameWidth() const;
    std::int32_t gameHeight() const;

    // The named asset as RGBA8, decoded once and then copied from the cache. `image` is left as it was on failure.
    bool decodeAsset(const Rom& rom, const std::string& name, Image& image, std::string& error);

    // The canvas of `style` for `screen`: (2 x side + game width) x game height, borders opaque, game area
    // transparent. `side` below 1 takes the manifest's side width.
    bool compose(const Rom& rom, const std::string& style, const std::string& screen, std::int32_t side, Image& canvas,
                 std::string& error);

    const Manifest& manifest() const { return manifest_; }
    std::size_t cachedAssets() const { return cache_.size(); }

private:
    friend class AssetDecoder;
    friend class Compositor;

    // The cached image, decoded on first use; null with `error` set on failure.
    const Image* decodeCached(const Rom& rom, const std::string& name, std::vector<std::string>& open,
                              std::string& error);

    Manifest manifest_;
    std::map<std::string, Image> cache_;
};

// The manifest the program carries for the supported cartridge.
const std::string& builtinManifest();

}  // namespace qvcws
