// The shapes of the drawing primitives, built from the basic operations of a canvas so that
// screens, textures and surfaces get the same geometry.
#include "graphics/GFXPrivate.h"

#include <algorithm>
#include <cmath>

namespace Orvalith::Shapes {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr int kMaxVertices = 31;
// The rasters step in floats by one; beyond 2^24 such a step is lost and they would never end.
constexpr float kMaxRadius = 16777216.0f;

// Shared by every polygon call (not reentrant): the outline with its closing point, and one
// row's edge crossings.
SDL_FPoint polygonPoints[kMaxVertices + 1];
float polygonCrossings[kMaxVertices + 1];

bool lineH(Canvas& c, float x1, float x2, float y) { return c.line(x1, y, x2, y); }
bool lineV(Canvas& c, float x, float y1, float y2) { return c.line(x, y1, x, y2); }

float normaliseAngle(float a) {
    a = std::fmod(a, 360.0f);
    while (a < 0.0f) a += 360.0f;
    return std::fmod(a, 360.0f);
}

// The stop value of an arc's end octant: where along the octant's raster the arc starts or ends.
int octantStop(int octant, float angle, float radius) {
    const double rad = static_cast<double>(angle) * kDegToRad;
    double t = 0.0;
    switch (octant) {
        case 0:
        case 3: t = std::sin(rad); break;
        case 1:
        case 6: t = std::cos(rad); break;
        case 2:
        case 5: t = -std::cos(rad); break;
        default: t = -std::sin(rad); break;
    }
    return static_cast<int>(t * static_cast<double>(radius));
}

// A radius the rasters can walk: a number from 0 below the float step limit.
bool usableRadius(float r) { return r >= 0.0f && r < kMaxRadius; }

// The decision terms of the midpoint circle of a radius; step() advances them by one column and
// tells whether the row moves one pixel in.
struct Midpoint {
    explicit Midpoint(float radius) : df(1.0f - radius), dSE(5.0f - 2.0f * radius) {}
    bool step() {
        const bool inward = !(df < 0.0f);
        df += inward ? dSE : dE;
        dE += 2.0f;
        dSE += inward ? 4.0f : 2.0f;
        return inward;
    }
    float df, dE = 3.0f, dSE;
};

// Four points mirrored around (x, y), or the two on the horizontal axis when dy is not above 0.
void mirror(Canvas& c, float x, float y, float dx, float dy) {
    if (dy > 0.0f) {
        c.point(x - dx, y + dy);
        c.point(x + dx, y + dy);
        c.point(x - dx, y - dy);
        c.point(x + dx, y - dy);
    } else {
        c.point(x - dx, y);
        c.point(x + dx, y);
    }
}

// One step of the ellipse rotation: two offsets to mirror, and the two values whose whole parts
// tell whether the step reaches a new row or column.
struct RotationStep {
    float dx1, dy1, dx2, dy2, a, b;
};

// Turns (0, major) by steps of about one pixel until it passes the diagonal; step maps the
// rotated point to the ellipse's offsets.
template <class Step>
void rotateQuarter(Canvas& c, float x, float y, float major, Step step) {
    float ix = 0.0f, iy = major, oa = -999999.0f, ob = -999999.0f;
    bool more = true;
    while (more) {
        const RotationStep s = step(ix, iy);
        const int A = static_cast<int>(s.a), B = static_cast<int>(s.b);
        const int OA = static_cast<int>(oa), OB = static_cast<int>(ob);
        if ((OA != A && OB != A) || (OB != B && OA != B) || A != B) {
            mirror(c, x, y, s.dx1, s.dy1);
            mirror(c, x, y, s.dx2, s.dy2);
            oa = s.a;
            ob = s.b;
        }
        more = iy > ix;
        ix = ix + iy / major;
        iy = iy - ix / major;
    }
}

bool validPolygon(const float* vx, const float* vy, int count) {
    if (!vx || !vy || count < 3 || count > kMaxVertices) return false;
    for (int i = 0; i < count; ++i)
        if (std::isnan(vx[i]) || std::isnan(vy[i])) return false;
    return true;
}

}  // namespace

bool rect(Canvas& c, float x1, float y1, float x2, float y2) {
    if (x1 == x2 && y1 == y2) return c.point(x1, y1);
    if (x1 == x2 || y1 == y2) return c.line(x1, y1, x2, y2);
    return c.rect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

bool rectFilled(Canvas& c, float x1, float y1, float x2, float y2) {
    if (x1 == x2 && y1 == y2) return c.point(x1, y1);
    if (x1 == x2 || y1 == y2) return c.line(x1, y1, x2, y2);
    return c.fillRect(std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

bool rectRound(Canvas& c, float x1, float y1, float x2, float y2, float radius) {
    if (!(radius > 1.0f)) return rect(c, x1, y1, x2, y2);
    if (x1 == x2 && y1 == y2) return c.point(x1, y1);
    if (x1 == x2) return lineV(c, x1, y1, y2);
    if (y1 == y2) return lineH(c, x1, x2, y1);
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const float w = maxX - minX, h = maxY - minY;
    if (2.0f * radius > w) radius = w * 0.5f;
    if (2.0f * radius > h) radius = h * 0.5f;
    if (!usableRadius(radius)) return false;
    const float xx1 = minX + radius, xx2 = maxX - radius - 1.0f;
    const float yy1 = minY + radius, yy2 = maxY - radius - 1.0f;
    arc(c, xx1, yy1, radius, 180.0f, 270.0f);
    arc(c, xx2, yy1, radius, 270.0f, 360.0f);
    arc(c, xx1, yy2, radius, 90.0f, 180.0f);
    arc(c, xx2, yy2, radius, 0.0f, 90.0f);
    if (xx2 >= xx1) {
        lineH(c, xx1, xx2, minY);
        lineH(c, xx1, xx2, maxY - 1.0f);
    }
    if (yy2 >= yy1) {
        lineV(c, minX, yy1, yy2);
        lineV(c, maxX - 1.0f, yy1, yy2);
    }
    return c.ok();
}

bool rectFilledRound(Canvas& c, float x1, float y1, float x2, float y2, float radius) {
    if (!(radius > 1.0f)) return rectFilled(c, x1, y1, x2, y2);
    if (x1 == x2 && y1 == y2) return c.point(x1, y1);
    if (x1 == x2) return lineV(c, x1, y1, y2);
    if (y1 == y2) return lineH(c, x1, x2, y1);
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    const float w = maxX - minX + 1.0f, h = maxY - minY + 1.0f;
    float r = radius;
    if (2.0f * radius > w) r = w * 0.5f;
    if (2.0f * r > h) r = h * 0.5f;
    if (!usableRadius(r)) return false;
    const float cx0 = minX + r, cy0 = minY + r;
    const float dx = maxX - minX - 2.0f * r - 1.0f;
    const float dy = maxY - minY - 2.0f * r - 1.0f;
    // The decision terms keep the radius as passed while y starts at the cut one.
    float x = 0.0f, y = r, ox = -1.0f, oy = -1.0f;
    Midpoint mid(radius);
    do {
        if (y != oy) {
            if (y > 0.0f) {
                lineH(c, cx0 - x, cx0 + x + dx, cy0 + y + dy);
                lineH(c, cx0 - x, cx0 + x + dx, cy0 - y);
            } else {
                lineH(c, cx0 - x, cx0 + x + dx, cy0);
            }
            oy = y;
        }
        if (x != ox) {
            if (x != y) {
                if (x > 0.0f) {
                    lineH(c, cx0 - y, cx0 + y + dx, cy0 - x);
                    lineH(c, cx0 - y, cx0 + y + dx, cy0 + x + dy);
                } else {
                    lineH(c, cx0 - y, cx0 + y + dx, cy0);
                }
            }
            ox = x;
        }
        if (mid.step()) y -= 1.0f;
        x += 1.0f;
    } while (x <= y);
    if (dx > 0.0f && dy > 0.0f) rectFilled(c, minX, minY + y + 1.0f, maxX, maxY - y);
    return c.ok();
}

bool arc(Canvas& c, float x, float y, float radius, float start, float end) {
    // An infinite angle has no remainder, and would leave the octant walk without an end.
    if (!usableRadius(radius) || !std::isfinite(start) || !std::isfinite(end)) return false;
    if (radius == 0.0f) return c.point(x, y);
    start = normaliseAngle(start);
    end = normaliseAngle(end);
    const int startOct = static_cast<int>(start / 45.0f);
    const int endOct = static_cast<int>(end / 45.0f);
    int stopStart = 0, stopEnd = 0;
    unsigned mask = 0;
    int oct = startOct - 1;
    do {
        oct = (oct + 1) % 8;
        const unsigned bit = 1u << oct;
        if (oct == startOct) {
            stopStart = octantStop(oct, start, radius);
            if (oct % 2) mask |= bit;
            else mask &= ~bit;
        }
        if (oct == endOct) {
            stopEnd = octantStop(oct, end, radius);
            if (startOct == endOct) {
                if (start > end) mask = 255;
                else mask &= ~bit;
            } else if (oct % 2) {
                mask &= ~bit;
            } else {
                mask |= bit;
            }
        } else if (oct != startOct) {
            mask |= bit;
        }
    } while (oct != endOct);

    float cx = 0.0f, cy = radius;
    Midpoint mid(radius);
    do {
        if (cx > 0.0f) {
            if (mask & 0x04) c.point(x - cx, y + cy);
            if (mask & 0x02) c.point(x + cx, y + cy);
            if (mask & 0x20) c.point(x - cx, y - cy);
            if (mask & 0x40) c.point(x + cx, y - cy);
            if (cx != cy) {
                if (mask & 0x08) c.point(x - cy, y + cx);
                if (mask & 0x01) c.point(x + cy, y + cx);
                if (mask & 0x10) c.point(x - cy, y - cx);
                if (mask & 0x80) c.point(x + cy, y - cx);
            }
        } else {
            if (mask & 0x60) c.point(x, y - cy);
            if (mask & 0x06) c.point(x, y + cy);
            if (cx == 0.0f) {
                if (mask & 0x18) c.point(x - cy, y);
                if (mask & 0x81) c.point(x + cy, y);
            }
        }
        if (static_cast<int>(cx) == stopStart) mask ^= 1u << startOct;
        if (static_cast<int>(cx) == stopEnd) mask ^= 1u << endOct;
        if (mid.step()) cy -= 1.0f;
        cx += 1.0f;
    } while (cx <= cy);
    return c.ok();
}

bool circleFilled(Canvas& c, float x, float y, float radius) {
    if (!usableRadius(radius)) return false;
    if (radius == 0.0f) return c.point(x, y);
    c.line(x, y - radius, x, y + radius);
    float d = 3.0f - radius, i = 1.0f, r = radius;
    while (i <= r) {
        c.line(x + i, y - r, x + i, y + r);
        c.line(x - i, y - r, x - i, y + r);
        c.line(x - r, y - i, x - r, y + i);
        c.line(x + r, y - i, x + r, y + i);
        if (d >= 0.0f) {
            d += 2.0f * i - 2.0f * r + 1.0f;
            r -= 1.0f;
        } else {
            d += 2.0f * i + 3.0f;
        }
        i += 1.0f;
    }
    return c.ok();
}

bool ellipse(Canvas& c, float x, float y, float rx, float ry) {
    if (!usableRadius(rx) || !usableRadius(ry)) return false;
    if (rx == 0.0f) return c.line(x, y - ry, x, y + ry);
    if (ry == 0.0f) return c.line(x - rx, y, x + rx, y);
    // Quarter points by incremental rotation on the larger radius, mirrored four ways.
    if (rx > ry) {
        rotateQuarter(c, x, y, rx, [&](float ix, float iy) {
            const float k = ry * iy / rx, j = ry * ix / rx;
            return RotationStep{ix, k, iy, j, k, j};
        });
    } else {
        rotateQuarter(c, x, y, ry, [&](float ix, float iy) {
            const float j = rx * ix / ry, k = rx * iy / ry;
            return RotationStep{j, iy, k, ix, iy, ix};
        });
    }
    return c.ok();
}

bool ellipseFilled(Canvas& c, float x, float y, float rx, float ry) {
    if (!usableRadius(rx) || !usableRadius(ry)) return false;
    if (rx == 0.0f) return c.line(x, y - ry, x, y + ry);
    if (ry == 0.0f) return c.line(x - rx, y, x + rx, y);
    // One span per row, from -ry to ry in steps of one; the count is fixed first so that large
    // radii, where a float step of one is lost, still end.
    const double rows = std::floor(2.0 * static_cast<double>(ry));
    const int count = static_cast<int>(rows) + 1;
    for (int i = 0; i < count; ++i) {
        const float row = -ry + static_cast<float>(i);
        const float t = 1.0f - row * row / (ry * ry);
        if (t >= 0.0f) {
            const float half = rx * SDL_sqrtf(t);
            lineH(c, x - half, x + half, y + row);
        }
    }
    return c.ok();
}

bool polygon(Canvas& c, const float* vx, const float* vy, int count) {
    if (!validPolygon(vx, vy, count)) return false;
    for (int i = 0; i < count; ++i) polygonPoints[i] = SDL_FPoint{vx[i], vy[i]};
    polygonPoints[count] = polygonPoints[0];
    return c.lines(polygonPoints, count + 1);
}

bool polygonFilled(Canvas& c, const float* vx, const float* vy, int count) {
    if (!validPolygon(vx, vy, count)) return false;
    float minY = vy[0], maxY = vy[0];
    for (int i = 1; i < count; ++i) {
        minY = std::min(minY, vy[i]);
        maxY = std::max(maxY, vy[i]);
    }
    int top = 0, bottom = -1;
    if (!c.rows(top, bottom)) return c.ok();
    // Only the target's rows are walked: far-away vertices cost nothing.
    if (!(maxY >= static_cast<float>(top)) || !(minY <= static_cast<float>(bottom))) return c.ok();
    const int first = minY > static_cast<float>(top) ? static_cast<int>(minY) : top;
    const int last = maxY < static_cast<float>(bottom) ? static_cast<int>(maxY) : bottom;
    for (int row = first; row <= last; ++row) {
        const float y = static_cast<float>(row);
        int crossings = 0;
        for (int k = 0; k < count; ++k) {
            const int prev = k == 0 ? count - 1 : k - 1;
            float y1 = vy[prev], y2 = vy[k], x1 = vx[prev], x2 = vx[k];
            if (y1 == y2) continue;
            if (y1 > y2) {
                std::swap(y1, y2);
                std::swap(x1, x2);
            }
            const bool takes = (y >= y1 && y < y2) || (y == maxY && y > y1 && y <= y2);
            // In double: far-apart vertices would overflow the product in float.
            if (takes)
                polygonCrossings[crossings++] =
                    static_cast<float>(x1 + double(y - y1) * (double(x2) - x1) / (double(y2) - y1));
        }
        std::sort(polygonCrossings, polygonCrossings + crossings);
        // An odd crossing left over (degenerate input) has no partner and draws nothing.
        for (int i = 0; i + 1 < crossings; i += 2) lineH(c, polygonCrossings[i], polygonCrossings[i + 1], y);
    }
    return c.ok();
}

}  // namespace Orvalith::Shapes
