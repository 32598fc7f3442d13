// Questions about the app's screenshots, in the window's points, for the
// scripts that drive the app under Xvfb. A tour asks hundreds of them; a
// compiled probe answers each in milliseconds where an interpreter's start-up
// and a decode in script took most of a second on a busy machine.
//
// The screenshots are PNGs of the whole window; a point is `scale` pixels,
// where scale is the picture's width over PW_POINTS_WIDTH (320 for the phone).
//
//   pw_png_probe pixel A x y                 the colour at a point
//   pw_png_probe diff A B x0 y0 x1 y1 [dy]   percent of points that differ in the box
//   pw_png_probe differ|same A B x0 y0 x1 y1 [dy]
//                                            exit 0 when the box changed (or not): more
//                                            than 50 of every other point differ
//   pw_png_probe dark A x0 y0 x1 y1 share    exit 0 when at least `share` of the box is dark
//   pw_png_probe ink A x0 y0 x1 y1           exit 0 for light paper with some dark letters
//   pw_png_probe blue|red A x y              exit 0 when the point is that colour
//   pw_png_probe runs A y x0 x1 r g b [tol]  the runs of points on row y (x0 to x1) of that
//                                            colour, as "start-end" (end exclusive)
//   pw_png_probe count A x0 y0 x1 y1 r g b [tol]
//                                            the points of that colour in the box; exit 0 when any
//   pw_png_probe points A                    "w h" in points, then the points' RGB bytes
//                                            row by row (for a script's own search)
//   pw_png_probe turned A B 0|180 x0 y0 x1 y1
//                                            the blocks of 4 x 4 points of A's box whose mean colour
//                                            differs from B's (closely where both are of one colour), B read turned by that many degrees (the
//                                            same screen in the opposite landscape), as "n of all",
//                                            then the box around them ("x0,y0-x1,y1", "-" for none)
// In B's box of diff/differ/same the box may sit dy points lower (content moved down).
//
//   pw_png_probe serve                       answers questions read from stdin, one process for a
//                                            whole tour: each request is PW_POINTS_WIDTH's value,
//                                            then the words above (operation first), one a line,
//                                            ended by an empty line; the answer is what the
//                                            question prints, then a line of \x1f and its exit
//                                            code. A picture asked about again unchanged is not
//                                            read again. Starting a process per question had cost
//                                            a tour more CPU than the answers.
//   (serve only) wait-gone F seconds         exit 0 once file F is gone (1 past the seconds): the
//                                            app removes a shot's request once it is served, and
//                                            the wait blocks on the folder's changes instead of
//                                            looking 50 times a second
#include <png.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <iostream>
#include <memory>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// A screenshot read as 8-bit RGB, addressed in points.
class Picture {
public:
    bool load(const char* path) {
        if (const Picture* kept = cached(path)) {
            *this = *kept;
            return true;
        }
        if (!decode(path))
            return false;
        keep(path);
        return true;
    }
    // Pictures read by a serving probe, by path, while their file stays as it
    // was (a screenshot is written beside and renamed, so a new one is a new
    // file).
    static inline bool s_caching = false;

private:
    struct Kept {
        std::string path;
        struct stat st {};
        int pointsWidth = 0;
        std::shared_ptr<Picture> picture;
    };
    static std::deque<Kept>& kept() {
        static std::deque<Kept> all;
        return all;
    }
    static int pointsWidthAsked() {
        const char* points = std::getenv("PW_POINTS_WIDTH");
        return points && *points ? std::atoi(points) : 320;
    }
    static bool sameFile(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
    }
    static const Picture* cached(const char* path) {
        if (!s_caching)
            return nullptr;
        struct stat st {};
        if (::stat(path, &st) != 0)
            return nullptr;
        for (const Kept& k : kept())
            if (k.path == path && k.pointsWidth == pointsWidthAsked() && sameFile(k.st, st))
                return k.picture.get();
        return nullptr;
    }
    void keep(const char* path) const {
        if (!s_caching)
            return;
        Kept k;
        if (::stat(path, &k.st) != 0)
            return;
        k.path = path;
        k.pointsWidth = pointsWidthAsked();
        k.picture = std::make_shared<Picture>(*this);
        auto& all = kept();
        std::erase_if(all, [&](const Kept& o) { return o.path == k.path; });
        all.push_front(std::move(k));
        // A tour compares a few pictures at a time.
        while (all.size() > 6)
            all.pop_back();
    }
    bool decode(const char* path) {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path)) {
            std::fprintf(stderr, "pw_png_probe: cannot read %s: %s\n", path, image.message);
            return false;
        }
        image.format = PNG_FORMAT_RGB;
        m_width = static_cast<int>(image.width);
        m_height = static_cast<int>(image.height);
        m_pixels.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, m_pixels.data(), 0, nullptr)) {
            std::fprintf(stderr, "pw_png_probe: cannot decode %s: %s\n", path, image.message);
            return false;
        }
        m_scale = std::max(1, m_width / std::max(1, pointsWidthAsked()));
        return true;
    }

public:
    int pointsWidth() const { return m_width / m_scale; }
    int pointsHeight() const { return m_height / m_scale; }
    // A point outside the picture reads black, as a script asking past the edge
    // of a smaller window must not crash the tour.
    Rgb at(int x, int y) const {
        const long px = static_cast<long>(x) * m_scale, py = static_cast<long>(y) * m_scale;
        if (x < 0 || y < 0 || px >= m_width || py >= m_height)
            return {};
        const unsigned char* p = &m_pixels[(py * m_width + px) * 3];
        return {p[0], p[1], p[2]};
    }

private:
    int m_width = 0, m_height = 0, m_scale = 1;
    std::vector<unsigned char> m_pixels;
};

bool dark(const Rgb& c) {
    return c.r < 90 && c.g < 90 && c.b < 90;
}

bool near(const Rgb& c, const Rgb& want, int tol) {
    return std::abs(c.r - want.r) <= tol && std::abs(c.g - want.g) <= tol && std::abs(c.b - want.b) <= tol;
}

// Calls `each` for the points of a box, every `step` points each way.
void forBox(int x0, int y0, int x1, int y1, int step, const std::function<void(int, int)>& each) {
    for (int y = y0; y < y1; y += step)
        for (int x = x0; x < x1; x += step)
            each(x, y);
}

double darkShare(const Picture& p, int x0, int y0, int x1, int y1) {
    long all = 0, hits = 0;
    forBox(x0, y0, x1, y1, 2, [&](int x, int y) {
        ++all;
        hits += dark(p.at(x, y));
    });
    return static_cast<double>(hits) / std::max(all, 1L);
}

int usage() {
    std::fprintf(stderr, "usage: pw_png_probe pixel|diff|differ|same|turned|dark|ink|blue|red|runs|count|points "
                         "<picture> ...\n");
    return 2;
}

int run(const std::string& op, int argc, char** argv) {
    auto num = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };
    Picture a;
    if (argc < 1 || !a.load(argv[0]))
        return 2;
    if (op == "pixel" && argc >= 3) {
        const Rgb c = a.at(num(1), num(2));
        std::printf("%d %d %d\n", c.r, c.g, c.b);
        return 0;
    }
    if ((op == "diff" || op == "differ" || op == "same") && argc >= 6) {
        Picture b;
        if (!b.load(argv[1]))
            return 2;
        const int dy = argc > 6 ? num(6) : 0;
        // A percentage looks at every point; a yes-or-no at every other one.
        const int step = op == "diff" ? 1 : 2;
        long all = 0, changed = 0;
        forBox(num(2), num(3), num(4), num(5), step, [&](int x, int y) {
            ++all;
            changed += !(a.at(x, y) == b.at(x, y + dy));
        });
        if (op == "diff") {
            std::printf("%.1f\n", 100.0 * static_cast<double>(changed) / std::max(all, 1L));
            return 0;
        }
        std::printf("%ld\n", changed);
        return (changed > 50) == (op == "differ") ? 0 : 1;
    }
    if (op == "turned" && argc >= 7) {
        Picture b;
        if (!b.load(argv[1]))
            return 2;
        const bool half = num(2) == 180;
        const int w = a.pointsWidth(), h = a.pointsHeight();
        // Text turned the other way is hinted the other way: its letters
        // shift by a point. Compared in blocks of 4 x 4 points, by their mean
        // colour, such shifts vanish while anything laid out elsewhere shows.
        // Blocks of one flat colour in both (a page, a band left empty) are
        // held to a far closer match: a white band over a light page differs
        // there by less than a letter's shift does.
        constexpr int kBlock = 4, kEdged = 40, kFlat = 6, kFlatRange = 24;
        long all = 0, changed = 0;
        int minX = w, minY = h, maxX = -1, maxY = -1;
        for (int by = num(4); by + kBlock <= num(6); by += kBlock)
            for (int bx = num(3); bx + kBlock <= num(5); bx += kBlock) {
                int sum[2][3] = {}, lo[2][3], hi[2][3];
                for (int i = 0; i < 2; ++i)
                    for (int k = 0; k < 3; ++k)
                        lo[i][k] = 255, hi[i][k] = 0;
                forBox(bx, by, bx + kBlock, by + kBlock, 1, [&](int x, int y) {
                    const Rgb c = a.at(x, y);
                    const Rgb d = half ? b.at(w - 1 - x, h - 1 - y) : b.at(x, y);
                    const int v[2][3] = {{c.r, c.g, c.b}, {d.r, d.g, d.b}};
                    for (int i = 0; i < 2; ++i)
                        for (int k = 0; k < 3; ++k) {
                            sum[i][k] += v[i][k];
                            lo[i][k] = std::min(lo[i][k], v[i][k]);
                            hi[i][k] = std::max(hi[i][k], v[i][k]);
                        }
                });
                ++all;
                bool flat = true;
                for (int i = 0; i < 2; ++i)
                    for (int k = 0; k < 3; ++k)
                        flat = flat && hi[i][k] - lo[i][k] <= kFlatRange;
                const int limit = (flat ? kFlat : kEdged) * kBlock * kBlock;
                bool differs = false;
                for (int k = 0; k < 3; ++k)
                    differs = differs || std::abs(sum[0][k] - sum[1][k]) > limit;
                if (differs) {
                    ++changed;
                    minX = std::min(minX, bx), minY = std::min(minY, by);
                    maxX = std::max(maxX, bx + kBlock), maxY = std::max(maxY, by + kBlock);
                }
            }
        if (changed)
            std::printf("%ld of %ld %d,%d-%d,%d\n", changed, all, minX, minY, maxX, maxY);
        else
            std::printf("0 of %ld -\n", all);
        return 0;
    }
    if (op == "dark" && argc >= 6) {
        const double s = darkShare(a, num(1), num(2), num(3), num(4));
        std::printf("%.2f\n", s);
        return s >= std::atof(argv[5]) ? 0 : 1;
    }
    if (op == "ink" && argc >= 5) {
        const double s = darkShare(a, num(1), num(2), num(3), num(4));
        std::printf("%.2f\n", s);
        return s > 0.02 && s < 0.6 ? 0 : 1;
    }
    if ((op == "blue" || op == "red") && argc >= 3) {
        const Rgb c = a.at(num(1), num(2));
        std::printf("%d %d %d\n", c.r, c.g, c.b);
        const bool yes = op == "blue" ? c.b > c.r + 40 : c.r > 180 && c.g < 90;
        return yes ? 0 : 1;
    }
    if (op == "runs" && argc >= 7) {
        const int y = num(1), x0 = num(2), x1 = num(3);
        const Rgb want{num(4), num(5), num(6)};
        const int tol = argc > 7 ? num(7) : 12;
        std::string out;
        int start = -1;
        for (int x = x0; x <= x1; ++x) {
            const bool hit = x < x1 && near(a.at(x, y), want, tol);
            if (hit && start < 0) {
                start = x;
            } else if (!hit && start >= 0) {
                out += (out.empty() ? "" : " ") + std::to_string(start) + "-" + std::to_string(x);
                start = -1;
            }
        }
        std::printf("%s\n", out.c_str());
        return 0;
    }
    if (op == "count" && argc >= 8) {
        const Rgb want{num(5), num(6), num(7)};
        const int tol = argc > 8 ? num(8) : 12;
        long n = 0;
        forBox(num(1), num(2), num(3), num(4), 1, [&](int x, int y) { n += near(a.at(x, y), want, tol); });
        std::printf("%ld\n", n);
        return n ? 0 : 1;
    }
    if (op == "points") {
        const int w = a.pointsWidth(), h = a.pointsHeight();
        std::printf("%d %d\n", w, h);
        std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const Rgb c = a.at(x, y);
                row[x * 3] = static_cast<unsigned char>(c.r);
                row[x * 3 + 1] = static_cast<unsigned char>(c.g);
                row[x * 3 + 2] = static_cast<unsigned char>(c.b);
            }
            std::fwrite(row.data(), 1, row.size(), stdout);
        }
        return 0;
    }
    return usage();
}

} // namespace

// Blocks until the file is gone or the seconds have passed, woken by the
// folder's changes (and once a second, should an event be lost).
int waitGone(const std::string& path, double seconds) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    const std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/') + 1);
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const int watch = fd >= 0 ? inotify_add_watch(fd, dir.c_str(), IN_DELETE | IN_MOVED_FROM) : -1;
    int rc = 1;
    for (;;) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            rc = 0;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0)
            break;
        if (watch < 0) {
            ::usleep(20000);
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000))) > 0) {
            char events[4096];
            while (::read(fd, events, sizeof events) > 0) {
            }
        }
    }
    if (fd >= 0)
        ::close(fd);
    std::printf("%s\n", rc == 0 ? "gone" : "still there");
    return rc;
}

int serve() {
    Picture::s_caching = true;
    std::string line;
    for (;;) {
        std::string points;
        if (!std::getline(std::cin, points))
            return 0;
        std::vector<std::string> words;
        while (std::getline(std::cin, line) && !line.empty())
            words.push_back(line);
        if (points.empty())
            ::unsetenv("PW_POINTS_WIDTH");
        else
            ::setenv("PW_POINTS_WIDTH", points.c_str(), 1);
        int rc = 2;
        if (words.size() == 3 && words[0] == "wait-gone") {
            rc = waitGone(words[1], std::atof(words[2].c_str()));
        } else if (words.size() >= 2 && words[0] != "points") {
            std::vector<char*> args;
            for (size_t i = 1; i < words.size(); ++i)
                args.push_back(words[i].data());
            rc = run(words[0], static_cast<int>(args.size()), args.data());
        } else {
            usage();
        }
        std::printf("\x1f%d\n", rc);
        std::fflush(stdout);
    }
}

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0)
        return serve();
    if (argc < 3)
        return usage();
    return run(argv[1], argc - 2, argv + 2);
}
