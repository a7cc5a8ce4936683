// Frames made of the annotated photographs (photos.json, fetched by
// scripts/fetch-photos.sh), each with the place of every face in it, to
// judge a face detector by: a crowd of small portraits, portraits spread out,
// a group photograph at several sizes, portraits moving, and textures without
// a face. Everything is laid out by fixed rules: the same call gives the same
// frames on every run.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "picture_scaler.h"

namespace fmscenes {

// A face as a person marks it (hairline to chin, cheek to cheek), in frame pixels.
struct TruthFace {
    float x = 0, y = 0, width = 0, height = 0;
    float visible = 1;  // the share of the face inside the frame and not cut off
};

struct SceneFrame {
    fmsample::Planes picture;
    std::vector<TruthFace> faces;
};

struct Scene {
    std::string name;
    std::vector<SceneFrame> frames;
};

// How a photograph looks through a camera in poor light or as an old print.
struct Tone {
    float gain = 1;      // light: below 1 darkens towards black, with the colour
    float contrast = 1;  // below 1 fades towards grey, like an old print
    bool sepia = false;  // the colour of a toned print in place of the photograph's
    float shadow = 0;    // the upper half of every face darkened by this share, as under a brim
    float noise = 0;     // a sensor's grain: luma off by up to this much, anew every frame
};

// One photograph in a shot. Its scale (frame pixels per photograph pixel)
// and the place of its centre in the frame move evenly from the first frame
// to the last, as a camera pans and zooms; `angle` turns it clockwise about
// its centre, as a head leans or a camera rolls.
struct Layer {
    std::string file;
    float scaleFrom = 1, scaleTo = 1;
    std::array<float, 2> from{}, to{};
    float angle = 0;
    Tone tone;
};

// Footage as people film it: photographs of everyday scenes, drawn in order
// over the background, moving through `frames` frames.
struct Shot {
    std::string name;
    int frames = 30;
    std::vector<Layer> layers;
};

// A box to draw: left, top, width, height in frame pixels.
using Outline = std::array<float, 4>;

// Writes a picture's luma as a PGM file, the `white` boxes framed in white
// and the `black` ones in black, to look at.
void WriteOutlined(const fmsample::Planes& picture, const std::vector<Outline>& white,
                   const std::vector<Outline>& black, const std::string& path);

class FaceScenes {
public:
    // Reads the annotations and decodes every photograph they list from
    // `folder`; throws std::runtime_error naming what is missing.
    FaceScenes(const std::string& folder, const std::string& annotations, int width = 1920, int height = 1080);
    ~FaceScenes();
    FaceScenes(const FaceScenes&) = delete;
    FaceScenes& operator=(const FaceScenes&) = delete;

    // Portraits cut close around their faces in rows, face heights from 16 to 112 pixels.
    Scene Crowd();
    // Twenty head-and-shoulders portraits with room between them, face heights from 24 to 160 pixels.
    Scene Spread();
    // A group photograph scaled so that its median face is `faceHeight` high,
    // centred; `contrast` below 1 fades it towards grey like an old print.
    Scene Group(const std::string& file, float faceHeight, float contrast = 1.0f);
    // `portraits` portraits, each drifting in its own part of the frame by
    // fractions of a pixel per frame, face heights from 24 to 72 pixels.
    Scene Moving(int portraits, int frames);
    // One frame of Moving, for clips too long to hold.
    void MovingFrame(int portraits, int frame, SceneFrame& out);
    // Brick, grass and gravel side by side, tinted: structure and no face.
    Scene Textures();
    // Frame `frame` of a shot. A face turned with its photograph is marked
    // by the box around the oval inside its marked box, turned.
    void ShotFrame(const Shot& shot, int frame, SceneFrame& out);

    int width() const { return width_; }
    int height() const { return height_; }

private:
    struct Photo;
    struct Placement;

    void Place(Photo& photo, const Placement& placement, SceneFrame& frame);
    Photo& Find(const std::string& file);
    SceneFrame BlankFrame() const;
    std::vector<Photo*> Portraits();

    int width_, height_;
    std::vector<std::unique_ptr<Photo>> photos_;
    std::vector<std::unique_ptr<fmsample::PictureScaler>> textures_;
    fmsample::Planes background_;
    fmsample::Planes shifted_;  // scratch for one placed picture
};

}  // namespace fmscenes
