// Where the window can be seen and where the layers land, in window pixels.
#pragma once
#include "raster.h"

// The ellipse inscribed in the box (2, 2)-(348, 340), right and bottom exclusive.
constexpr Point ELLIPSE_CENTRE = {175.0f, 171.0f};
constexpr float ELLIPSE_RX = 173.0f;
constexpr float ELLIPSE_RY = 169.0f;

constexpr int BOW_POINT_COUNT = 23;
constexpr Point BOW_POLYGON[BOW_POINT_COUNT] = {
    {105, 324}, {104, 331}, {113, 337}, {120, 340}, {126, 342}, {119, 352}, {125, 357}, {140, 357},
    {144, 360}, {152, 349}, {156, 347}, {163, 350}, {166, 347}, {177, 360}, {186, 360}, {193, 357},
    {200, 360}, {207, 360}, {208, 356}, {201, 347}, {220, 338}, {226, 336}, {229, 317},
};

// Inclusive pixel boxes: where the logo and the longest title can land, shiver included.
struct Box {
    int left;
    int top;
    int right;
    int bottom;
};
constexpr Box LOGO_FIELD = {230, 111, 323, 168};
constexpr Box TITLE_BAND = {85, 215, 237, 293};

// Rough distance in pixels from the ellipse's edge, positive inside.
float EllipseDepth(float x, float y);
// The pixel centre (x + 0.5, y + 0.5) lies in the window's shape.
bool InsideWindowShape(int x, int y);
