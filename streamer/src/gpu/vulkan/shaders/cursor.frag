#version 450
// Draws the cursor image (premultiplied alpha) where it covers the output.
layout(push_constant) uniform Push {
  vec4 src_rect;
  vec4 cursor_rect;   // x, y, width, height in source texels
  ivec2 output_size;
} pc;
layout(set = 0, binding = 0) uniform sampler2D cursor_image;
layout(location = 0) out vec4 out_color;

void main() {
  vec2 pixel = pc.src_rect.xy + gl_FragCoord.xy * pc.src_rect.zw / vec2(pc.output_size);
  pixel = clamp(pixel, pc.src_rect.xy + 0.5, pc.src_rect.xy + pc.src_rect.zw - 0.5);
  if (any(lessThan(pixel, pc.cursor_rect.xy - 0.5)) ||
      any(greaterThanEqual(pixel, pc.cursor_rect.xy + pc.cursor_rect.zw + 0.5))) {
    discard;
  }
  out_color = textureLod(cursor_image, (pixel - pc.cursor_rect.xy) / pc.cursor_rect.zw, 0.0);
}
