#pragma once
// A small kit for 3D guides drawn by the overlay's editors: one context per overlay, advanced with the overlay's
// frames, that knows where the camera looks and where the cursor points, keeps a current colour, alpha and sorting
// switch, and collects the shapes an editor draws in one frame.
#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

namespace PRISMO::gizmos {

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

struct Sphere {
    glm::vec3 center{0.0f};
    float radius = 0.0f;
};

// Whether the ray (forward of its origin only) meets the sphere; a ray starting inside meets it.
bool intersects(const Ray& ray, const Sphere& sphere);

// Set by the host before each frame.
struct AppData {
    Ray cursorRay;
    glm::vec3 viewOrigin{0.0f};
    glm::vec3 viewDirection{0.0f, 0.0f, -1.0f};
    glm::vec2 viewportSize{0.0f};
    // tan(fov / 2) * 2 for a perspective view; the view height in world units for an orthographic one.
    float projScaleY = 1.0f;
    bool projOrtho = false;
};

struct Shape {
    enum class Kind : uint32_t { Line, Circle, Sphere, SphereFilled };
    Kind kind = Kind::Line;
    glm::vec3 a{0.0f};
    // Line: the second end; circle: the normal.
    glm::vec3 b{0.0f};
    float size = 0.0f;  // radius, or line width in pixels
    int32_t segments = -1;
    glm::vec4 color{1.0f};
    bool sorted = false;
};

class Context {
public:
    Context();
    // Starts a frame: the shapes of the last one are gone, and colour, alpha and sorting are back to their defaults.
    void reset();
    // Ends the frame; the shapes stay readable until the next reset.
    void endFrame();
    uint64_t frameCount() const { return frames; }

    AppData appData;

    // The tops of the stacks, overwritten in place by editors.
    glm::vec4& color() { return colors.back(); }
    float& alpha() { return alphas.back(); }
    void pushColor(const glm::vec4& value) { colors.push_back(value); }
    void popColor();
    void pushAlpha(float value) { alphas.push_back(value); }
    void popAlpha();
    void pushEnableSorting(bool enabled) { sorting.push_back(enabled); }
    void popEnableSorting();
    bool sortingEnabled() const { return sorting.back(); }

    // The world length that covers `pixels` screen pixels at `position`.
    float pixelsToWorldSize(const glm::vec3& position, float pixels) const;

    // In the current colour and alpha; a segment count of -1 lets the kit choose.
    void drawLine(const glm::vec3& a, const glm::vec3& b, float width, const glm::vec4& lineColor);
    void drawCircle(const glm::vec3& center, const glm::vec3& normal, float radius, int32_t segments);
    void drawSphere(const glm::vec3& center, float radius, int32_t segments);
    void drawSphereFilled(const glm::vec3& center, float radius, int32_t segments);
    const std::vector<Shape>& shapes() const { return drawn; }

private:
    void add(Shape shape);

    std::vector<glm::vec4> colors;
    std::vector<float> alphas;
    std::vector<bool> sorting;
    std::vector<Shape> drawn;
    uint64_t frames = 0;
};

}  // namespace PRISMO::gizmos
