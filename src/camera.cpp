// camera -- the sinking scroll line and the smoothed centre of the view.
#include "camera.h"

#include "draw.h"  // HalfViewHeight

#include <cmath>

// The round starts with the view's bottom edge at the balls' undersides.
constexpr float CameraStartY = 4.811875f;  // world units
constexpr float CameraStartSpeed = 1.6f;   // world units per second
constexpr float CameraMaxSpeed = 1.86f;
constexpr float CameraSpeedStep = 0.01f;  // added once per interval
constexpr uint32_t CameraSpeedIntervalMs = 1000;
// Each call keeps 0.9 of the view's height and takes 0.1 of the goal; below
// the line the goal is 0.8 players and 0.2 line.
constexpr float CameraKeep = 0.9f;
constexpr float CameraTake = 0.1f;
constexpr float CameraPlayersShare = 0.8f;
constexpr float CameraLineShare = 0.2f;

Camera camera;

void CameraInit(Camera* c)
{
    c->y = CameraStartY;
    c->scrollY = CameraStartY;
    c->speed = CameraStartSpeed;
    c->elapsedMs = 0;
}

void CameraUpdate(Camera* c, float averageY, uint32_t ms)
{
    // No ball in play: there is nothing to follow, and sinking on alone would
    // leave a ball revived in this step a step's worth nearer the top edge.
    // The whole camera, the speed clock included, waits for the next step.
    if (std::isnan(averageY))
        return;

    c->scrollY = c->scrollY - static_cast<float>(ms) * c->speed / 1000;
    float goal = averageY > c->scrollY ? c->scrollY : averageY * CameraPlayersShare + c->scrollY * CameraLineShare;
    c->y = c->y * CameraKeep + goal * CameraTake;
    // The line is held no higher than half a view above the players.
    if (!(averageY + HalfViewHeight > c->scrollY))
        c->scrollY = averageY + HalfViewHeight;

    c->elapsedMs += ms;
    if (c->elapsedMs >= CameraSpeedIntervalMs) {
        c->speed = c->speed + CameraSpeedStep;
        if (c->speed > CameraMaxSpeed)
            c->speed = CameraMaxSpeed;
        c->elapsedMs -= CameraSpeedIntervalMs;
    }
}
