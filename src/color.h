#ifndef ROLLANZA_COLOR_H
#define ROLLANZA_COLOR_H

// Red, green, blue, alpha, each from 0 to 1, laid out as glColor4fv reads it.
class color {
public:
    color(float r, float g, float b) : _v{r, g, b, 1.f} {}

    const float* get() const { return _v; }

private:
    float _v[4];
};

#endif
