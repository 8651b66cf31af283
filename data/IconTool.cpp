// Build and test helper for the program's pictures: writes the window icon out as PNG for the
// icon theme, and tells whether two pictures are the same pixel for pixel.
#include <QImage>
#include <QString>

#include <cstdio>

namespace {

bool Load(const char* path, QImage& image)
{
    if (image.load(QString::fromLocal8Bit(path))) {
        image = image.convertToFormat(QImage::Format_ARGB32);
        return true;
    }
    std::fprintf(stderr, "icontool: cannot read %s\n", path);
    return false;
}

int Convert(const char* from, const char* to)
{
    QImage image;
    if (!Load(from, image))
        return 2;
    if (!image.save(QString::fromLocal8Bit(to), "PNG")) {
        std::fprintf(stderr, "icontool: cannot write %s\n", to);
        return 2;
    }
    return 0;
}

int Same(const char* a, const char* b)
{
    QImage left, right;
    if (!Load(a, left) || !Load(b, right))
        return 2;
    if (left.size() != right.size()) {
        std::fprintf(stderr, "icontool: %s is %dx%d, %s is %dx%d\n", a, left.width(), left.height(), b, right.width(),
            right.height());
        return 1;
    }
    int differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb l = left.pixel(x, y), r = right.pixel(x, y);
            // Fully transparent pixels match whatever colour they carry.
            if (l == r || (qAlpha(l) == 0 && qAlpha(r) == 0))
                continue;
            if (differing++ < 5)
                std::fprintf(stderr, "icontool: pixel (%d,%d) is #%08x in %s, #%08x in %s\n", x, y, l, a, r, b);
        }
    }
    if (differing) {
        std::fprintf(stderr, "icontool: %d pixels differ\n", differing);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && QString::fromLatin1(argv[1]) == QLatin1String("png"))
        return Convert(argv[2], argv[3]);
    if (argc == 4 && QString::fromLatin1(argv[1]) == QLatin1String("same"))
        return Same(argv[2], argv[3]);
    std::fprintf(stderr, "usage: icontool png FROM TO.png | icontool same A B\n");
    return 2;
}
