// Gradient, rainbow and transition colours, computed in the reference reader's arithmetic: its
// float and double steps in the same order, so that every channel comes out digit for digit the
// same (this file is built without contraction into fused multiply-adds, which would round once
// where the reference rounds twice).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "minimessage/read_impl.hpp"
#include "text/utf8.hpp"

namespace lorekin::minimessage_detail {
namespace {

std::uint8_t channel_round(float v) noexcept {
  // Half up, as Math.round; a float is exact in a double, so the half is too.
  return static_cast<std::uint8_t>(
      std::clamp(std::floor(static_cast<double>(v) + 0.5), 0.0, 255.0));
}

Rgb lerp(float t, Rgb a, Rgb b) noexcept {
  const float c = std::min(1.0f, std::max(0.0f, t));
  auto mix = [c](int x, int y) {
    const float step = c * static_cast<float>(y - x);
    return channel_round(static_cast<float>(x) + step);
  };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

std::uint8_t channel_trunc(float v) noexcept {
  return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v * 255.0f), 0, 255));
}

// HSV with full saturation and value to RGB, channels truncated.
Rgb from_hue(float hue) noexcept {
  const float h = hue * 6.0f;
  const int i = static_cast<int>(std::floor(h));
  const float f = h - static_cast<float>(i);
  const float p = 0.0f;
  const float q = 1.0f - f;
  const float t = 1.0f - (1.0f - f);
  const float v = 1.0f;
  float r = v, g = p, b = q;
  switch (i) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: break;
  }
  return {channel_trunc(r), channel_trunc(g), channel_trunc(b)};
}

std::size_t code_points(std::string_view s) noexcept {
  return utf8::count(s);
}

// The number of colour steps under a change: each code point of text, and one for each other
// content (a translation, a keybind), as the reference counts them.
std::size_t steps_under(const Component& d) noexcept {
  std::size_t n = is_text(d) ? code_points(text_of(d)) : 1;
  for (const ComponentPtr& c : d.children) n += steps_under(*c);
  return n;
}

class Colorer {
 public:
  Colorer(const ColorChange& change, std::size_t size, const Nodes& nodes)
      : change_(change), size_(size), nodes_(nodes) {
    const double n = static_cast<double>(change.colors.size());
    switch (change.kind) {
      case ColorChange::Kind::Gradient:
        colors_ = change.colors;
        phase_ = change.phase;
        if (phase_ < 0) {
          std::reverse(colors_.begin(), colors_.end());
          phase_ = 1 + phase_;
        }
        multiplier_ = size_ <= 1 ? 0.0 : (n - 1) / static_cast<double>(size_ - 1);
        phase_ *= n - 1;
        break;
      case ColorChange::Kind::Transition:
        colors_ = change.colors;
        phase_ = change.phase;
        if (phase_ < 0) {
          negative_ = true;
          std::reverse(colors_.begin(), colors_.end());
          phase_ = 1 + phase_;
        }
        fixed_ = transition();
        break;
      case ColorChange::Kind::Rainbow:
        divided_phase_ = static_cast<double>(change.rainbow_phase) / 10.0;
        if (change.reversed && size_ > 0) index_ = size_ - 1;
        break;
    }
  }

  Rgb color() const noexcept {
    switch (change_.kind) {
      case ColorChange::Kind::Gradient: return gradient();
      case ColorChange::Kind::Transition: return fixed_;
      case ColorChange::Kind::Rainbow: {
        const float index = static_cast<float>(index_);
        const float part = index / static_cast<float>(size_ == 0 ? 1 : size_);
        const auto hue =
            static_cast<float>(std::fmod(static_cast<double>(part) + divided_phase_, 1.0));
        return from_hue(hue);
      }
    }
    return {};
  }

  void advance() noexcept {
    if (change_.kind == ColorChange::Kind::Rainbow && change_.reversed) {
      index_ = index_ == 0 ? (size_ == 0 ? 0 : size_ - 1) : index_ - 1;
    } else {
      ++index_;
    }
  }

  // `steps` advances at once: a text under a colour of its own, which the change passes over.
  void advance(std::size_t steps) noexcept {
    if (change_.kind == ColorChange::Kind::Rainbow && change_.reversed) {
      // Counting down from index_ and wrapping from 0 to size_ - 1.
      if (size_ == 0) return;
      steps %= size_;
      index_ = index_ >= steps ? index_ - steps : index_ + size_ - steps;
    } else {
      index_ += steps;
    }
  }

  void visit(Component& d, int depth) {
    const std::size_t own_children = d.children.size();
    if ((disable_ != -1 && depth > disable_) || d.style.color) {
      // A colour of its own overrides the change below it, which still counts its text.
      if (disable_ == -1 || depth < disable_) disable_ = depth;
      if (is_text(d)) advance(code_points(text_of(d)));
    } else {
      disable_ = -1;
      if (is_text(d)) {
        if (!text_of(d).empty()) split(d);
      } else {
        d.style.color = computed_color(color());
        advance();
      }
    }
    const std::size_t first = d.children.size() - own_children;
    for (std::size_t k = first; k < d.children.size(); ++k) visit(edit(d.children[k]), depth + 1);
  }

 private:
  Rgb gradient() const noexcept {
    const auto count = static_cast<std::int64_t>(colors_.size());
    const double position = static_cast<double>(index_) * multiplier_ + phase_;
    const auto low_unclamped = static_cast<std::int64_t>(std::floor(position));
    const auto high = static_cast<std::int64_t>(std::ceil(position)) % count;
    const auto low = low_unclamped % count;
    const float t = static_cast<float>(position) - static_cast<float>(low_unclamped);
    return lerp(t, colors_[static_cast<std::size_t>(low)], colors_[static_cast<std::size_t>(high)]);
  }

  Rgb transition() const noexcept {
    const std::size_t n = colors_.size();
    if (n < 2) return colors_.empty() ? Rgb{} : colors_[0];
    const float phase = static_cast<float>(phase_);
    const float steps = 1.0f / static_cast<float>(n - 1);
    for (std::size_t i = 1; i < n; ++i) {
      const float val = static_cast<float>(i) * steps;
      if (val >= phase) {
        const float factor = 1 + (phase - val) * static_cast<float>(n - 1);
        return negative_ ? lerp(1 - factor, colors_[i], colors_[i - 1])
                         : lerp(factor, colors_[i - 1], colors_[i]);
      }
    }
    return colors_[0];
  }

  // A text's code points in runs of one colour, as children of the text, now empty; the text
  // keeps its one colour itself when it has one and no children.
  void split(Component& d) {
    const std::string_view text = text_of(d);
    runs_.clear();
    std::size_t start = 0;
    Rgb run_color = color();
    for (std::size_t i = 0; i < text.size();) {
      const Rgb c = color();
      if (i > start && !(c == run_color)) {
        runs_.push_back({start, i, run_color});
        start = i;
      }
      run_color = c;
      advance();
      i += utf8::decode(text, i).len;
    }
    runs_.push_back({start, text.size(), run_color});
    if (runs_.size() == 1 && d.children.empty()) {
      d.style.color = computed_color(run_color);
      return;
    }
    // At most a run per code point: room for them all at once, as gradients colour each.
    std::vector<ComponentPtr> children;
    children.reserve(runs_.size() + d.children.size());
    for (const Run& r : runs_) {
      ComponentPtr node = nodes_.make();
      Component& run = edit(node);
      text_of(run).assign(text.substr(r.begin, r.end - r.begin));
      run.style.color = computed_color(r.color);
      children.push_back(std::move(node));
    }
    children.insert(children.end(), std::make_move_iterator(d.children.begin()),
                    std::make_move_iterator(d.children.end()));
    d.children = std::move(children);
    text_of(d).clear();
  }

  struct Run {
    std::size_t begin;
    std::size_t end;
    Rgb color;
  };

  const ColorChange& change_;
  std::size_t size_;
  std::vector<Rgb> colors_;
  double phase_ = 0;
  double multiplier_ = 0;
  double divided_phase_ = 0;
  bool negative_ = false;
  Rgb fixed_{};
  std::size_t index_ = 0;
  int disable_ = -1;
  const Nodes& nodes_;
  std::vector<Run> runs_;
};

}  // namespace

TextColor computed_color(Rgb rgb) noexcept {
  // Every character of a gradient asks: the sixteen channels looked up once.
  static const std::array<Rgb, NamedColor::COUNT> named_rgb = [] {
    std::array<Rgb, NamedColor::COUNT> out{};
    for (int n = 0; n < NamedColor::COUNT; ++n) {
      out[static_cast<std::size_t>(n)] = NamedColor::from_number(n)->rgb();
    }
    return out;
  }();
  for (std::size_t n = 0; n < named_rgb.size(); ++n) {
    if (named_rgb[n] == rgb) return *NamedColor::from_number(static_cast<int>(n));
  }
  return rgb;
}

void apply_change(Component& root, const ColorChange& change, const Nodes& nodes) {
  const std::size_t size = steps_under(root);
  Colorer colorer(change, size, nodes);
  colorer.visit(root, 0);
}

}  // namespace lorekin::minimessage_detail
