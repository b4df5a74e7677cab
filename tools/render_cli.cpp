// The render subcommands: one per kernel, each option a parameter of its general operation.
#include <array>
#include <string>

#include "cli.hpp"
#include "render.hpp"

namespace tessoran {

namespace {

// Each kernel's subcommand calls this with the same Route object, so a route left out keeps the
// value the request already holds.
void add_route(CLI::App* app, Route& route) {
  add_route_option(*app, route,
                   "fast (the default), reference (the formulas as written), opencl or cuda; all "
                   "give the same results");
}

// A decimal integer option from `low` to `high`.
void add_decimal(CLI::App* app, const std::string& name, std::int32_t& target, std::int32_t low,
                 std::int32_t high, const std::string& help) {
  // The bounds are captured by value because the parser runs when the command line is read, after
  // this function has returned and its parameters are gone.
  add_parsed(
      *app, name, target,
      [low, high](const std::string& text) {
        return static_cast<std::int32_t>(parse_decimal(text, low, high));
      },
      help)
      ->type_name("INT");
}

// One request.size serves every kernel. It stays empty when the option is absent, which leaves
// room for a different default per kernel. The pixel cap is on the product: 16384x16384 is exactly
// 2^28.
void add_size(CLI::App* app, RenderRequest& request, const std::string& help) {
  add_parsed(*app, "--size", request.size, parse_size,
             help + "; at most 2^28 pixels, and 1000000 a side for a PNG output")
      ->type_name("WxH");
}

CLI::Option* add_pitch(CLI::App* app, const std::string& name, std::optional<std::int64_t>& pitch,
                       const std::string& help) {
  return add_parsed(*app, name, pitch, parse_pitch, help)->type_name("BYTES");
}

}  // namespace

// The options keep references into `request`, so it must outlive the parse of `app`. Fields such
// as size, fill and route are shared between subcommands, which works when one kernel is chosen
// per command line.
void add_render_commands(CLI::App& app, RenderRequest& request, bool outputs) {
  // Capturing by reference is enough, as the lambda is called only while this function runs.
  const auto command = [&](Kernel kernel, const std::string& help) {
    CLI::App* sub = app.add_subcommand(kernel_name(kernel), help);
    add_route(sub, request.route);
    // Without these options --explain and --json are unknown inside a subcommand; tessoran_compare
    // asks for that and sets the request's explain field itself.
    if (outputs) {
      CLI::Option* output =
          sub->add_option(
                 "-o,--output", request.output,
                 "write the output here: a .png file as PNG, any other name as raw RGBA; a link is "
                 "followed, and a device or FIFO written into")
              ->check(non_empty_name());
      // The pitch is refused without --output. For a width of 100 the default is 400 bytes a row;
      // a pitch of 512 leaves 112 zero bytes after each row.
      add_pitch(sub, "--pitch", request.output_pitch,
                "raw output: bytes from one row to the next (default 4 * width; the rest is 0; "
                "at most 2^32 bytes in all)")
          ->needs(output);
      sub->add_flag("--json", request.json, "print the results as JSON");
      add_parsed(*sub, "--explain", request.explain, parse_point,
                 "explain how the reference formed output pixel X,Y")
          ->type_name("X,Y");
    }
    return sub;
  };

  CLI::App* alpha = command(Kernel::alpha_over,
                            "composite_over: a source image over a destination image, or the "
                            "self-test's generated pairs");
  // With the default width of 32, the pixel at (5, 2) shows pair 2 * 32 + 5 = 69.
  add_size(alpha, request,
           "the image size: of the generated pairs (default 32x32, pair y * W + x at (x, y)), "
           "or of raw inputs");
  CLI::Option* source =
      alpha->add_option("--source", request.source, "the source image (PNG or raw)")
          ->check(non_empty_name());
  CLI::Option* destination =
      alpha->add_option("--destination", request.destination, "the destination image (PNG or raw)")
          ->check(non_empty_name());
  // Each needs the other, so one image alone is a usage error and later code finds both names set
  // or both empty.
  source->needs(destination);
  destination->needs(source);
  add_pitch(alpha, "--source-pitch", request.source_pitch, "a raw source's row pitch in bytes")
      ->needs(source);
  add_pitch(alpha, "--destination-pitch", request.destination_pitch,
            "a raw destination's row pitch in bytes")
      ->needs(destination);

  CLI::App* gradient = command(Kernel::gradient, "gradient_fill: the two-axis gradient");
  add_size(gradient, request, "the gradient's size (default 640x480)");

  CLI::App* rounded = command(Kernel::rounded_rect,
                              "rounded_rect_masks: 16-sample coverage of two rounded rects; the "
                              "picture's red is the ring's share, green the inner shape's");
  add_size(rounded, request, "the panel's size (default 320x200)");
  // RenderRequest already holds both default shapes, so an absent option leaves its field alone
  // and one shape can be changed without the other. The defaults leave a ring 2 pixels wide: the
  // outer spans x from 10 to 310, the inner from 12 to 308.
  add_parsed(*rounded, "--inner", request.inner, parse_rounded_rect,
             "the inner shape X,Y,W,H,RADIUS in pixels (default 12,12,296,176,22)")
      ->type_name("X,Y,W,H,R");
  add_parsed(*rounded, "--outer", request.outer, parse_rounded_rect,
             "the outer shape X,Y,W,H,RADIUS in pixels (default 10,10,300,180,24)")
      ->type_name("X,Y,W,H,R");

  CLI::App* blur = command(Kernel::box_blur, "box_blur: the separable box blur, clamp-to-edge");
  add_size(blur, request,
           "the image size: of the built-in test pattern (default 64x48), or of a raw --input");
  CLI::Option* input =
      blur->add_option("--input", request.input, "the image to blur (PNG or raw), not the pattern")
          ->check(non_empty_name());
  add_pitch(blur, "--input-pitch", request.input_pitch, "a raw input's row pitch in bytes")
      ->needs(input);
  // A radius of 4 gives 9 taps and a radius of 0 gives 1, the pixel itself; zero is accepted here
  // and for --passes.
  add_decimal(blur, "--radius", request.radius, 0, kMaxBoxBlurRadius,
              "taps 2r + 1 along each sweep (default 4)");
  add_decimal(blur, "--passes", request.passes, 0, kMaxBoxBlurPasses,
              "horizontal + vertical sweeps (default 3)");

  CLI::App* glyph =
      command(Kernel::glyph_atlas, "glyph_blit: tinted quads from a coverage atlas onto a target");
  add_size(glyph, request, "the target's size (default 64x48)");
  // damage_rect fills the same field with another default colour, so the field stays empty when
  // the option is absent.
  add_parsed(*glyph, "--fill", request.fill, parse_pixel,
             "the target's colour before the quads (default 20,24,52,255)")
      ->type_name("R,G,B,A");
  CLI::Option* atlas =
      glyph
          ->add_option("--atlas", request.atlas,
                       "the coverage atlas: a grey PNG or raw 8-bit (default built-in)")
          ->check(non_empty_name());
  add_parsed(*glyph, "--atlas-size", request.atlas_size, parse_size, "a raw atlas's size")
      ->type_name("WxH")
      ->needs(atlas);
  add_pitch(glyph, "--atlas-pitch", request.atlas_pitch, "a raw atlas's row pitch in bytes")
      ->needs(atlas);
  // Quads are kept as text because --tint may come later on the command line and a quad may lack a
  // tint. The check parses each one with a placeholder tint and drops the result, so a malformed
  // quad is still a usage error.
  glyph
      ->add_option("--quad", request.quad_texts,
                   "a quad DST_X,DST_Y,SRC_X,SRC_Y,W,H[,R,G,B,A], repeated, drawn in order "
                   "(default the four built-in ones)")
      ->type_name("QUAD")
      ->check(parsed_by([](const std::string& text) { return parse_glyph_quad(text, Pixel{}); }));
  glyph
      ->add_option("--quads", request.quads_file,
                   "a file of quads drawn after any --quad: one a line as --quad takes it, or "
                   "a JSON array of objects as --json prints them; at most 1,000,000 quads in "
                   "all")
      ->type_name("FILE")
      ->check(non_empty_name());
  add_parsed(*glyph, "--tint", request.tint, parse_pixel,
             "the tint of every --quad that gives none (default 255,255,255,255)")
      ->type_name("R,G,B,A");

  CLI::App* damage =
      command(Kernel::damage_rect, "damage rectangles clipped to a surface, coalesced, painted");
  add_size(damage, request, "the surface size (default 100x48)");
  add_parsed(*damage, "--fill", request.fill, parse_pixel,
             "the surface's colour (default 9,9,9,255)")
      ->type_name("R,G,B,A");
  // Unlike quads, rectangles depend on no other option, so they are stored parsed. The callback
  // receives all the --rect values together, after the check below has accepted them.
  damage
      ->add_option_function<std::vector<std::string>>(
          "--rect",
          [&request](const std::vector<std::string>& texts) {
            request.rects_given = true;
            request.rects.clear();
            for (const std::string& text : texts) {
              request.rects.push_back(parse_damage_rect(text));
            }
          },
          "a damage rectangle X,Y,W,H, repeated (default the four built-in ones)")
      ->type_name("X,Y,W,H")
      ->check(parsed_by(parse_damage_rect));
  damage
      ->add_option("--rects", request.rects_file,
                   "a file of damage rectangles taken after any --rect: one X,Y,W,H a line, or a "
                   "JSON array of objects as --json prints them; at most 1,000,000 rectangles "
                   "in all")
      ->type_name("FILE")
      ->check(non_empty_name());
}

// `app` must carry the subcommands of add_render_commands: both sides take the name from
// kernel_name. The list has to name every Kernel, since one left out would be reported as not
// chosen.
std::optional<Kernel> chosen_kernel(const CLI::App& app) {
  constexpr std::array<Kernel, 6> kAll = {Kernel::alpha_over,   Kernel::gradient,
                                          Kernel::rounded_rect, Kernel::box_blur,
                                          Kernel::glyph_atlas,  Kernel::damage_rect};
  for (const Kernel kernel : kAll) {
    if (app.got_subcommand(kernel_name(kernel))) {
      return kernel;
    }
  }
  return std::nullopt;
}

}  // namespace tessoran
