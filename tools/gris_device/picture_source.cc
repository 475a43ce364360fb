/*
 * Hands out frames from one of two sources: pictures loaded beforehand, or a shape drawn on each
 * call. Next chooses by whether files_ is empty; FromShape leaves it so.
 */
#include "picture_source.h"

#include <utility>

namespace gris::device {

PictureSource PictureSource::FromFiles(std::vector<Frame> pictures) {
  PictureSource source;
  source.files_ = std::move(pictures);
  return source;
}

PictureSource PictureSource::FromShape(Shape shape, int width, int height, bool random_sizes,
                                       const Spot& spot, std::uint64_t seed) {
  PictureSource source;
  source.shape_ = shape;
  source.width_ = width;
  source.height_ = height;
  source.random_sizes_ = random_sizes;
  source.spot_ = spot;
  // Separate streams, so that the sizes drawn do not depend on the noise drawn.
  std::seed_seq sizes_seed{seed, std::uint64_t{1}};
  std::seed_seq noise_seed{seed, std::uint64_t{2}};
  source.sizes_.seed(sizes_seed);
  source.noise_.seed(noise_seed);
  return source;
}

const Frame& PictureSource::Next() {
  if (!files_.empty()) {
    const Frame& picture = files_[next_file_];
    // With three files the index runs 0, 1, 2, 0.
    next_file_ = (next_file_ + 1) % files_.size();
    return picture;
  }
  int width = width_;
  int height = height_;
  if (random_sizes_) {
    std::uniform_int_distribution<int> side(0, kMaxSide);
    // Width is drawn before height from one generator; swapping the two would change the sizes a
    // seed gives.
    width = side(sizes_);
    height = side(sizes_);
  }
  // The index moves on with each drawing, so DrawShape can vary the picture.
  drawn_ = DrawShape(shape_, width, height, index_++, spot_, noise_);
  return drawn_;
}

}  // namespace gris::device
