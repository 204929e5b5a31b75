#version 450
// Samples the source rectangle, scaled to the output, with bilinear filtering.
layout(push_constant) uniform Push {
  vec4 src_rect;      // x, y, width, height in source texels
  ivec2 output_size;
} pc;
layout(set = 0, binding = 0) uniform sampler2D source_image;
layout(location = 0) out vec4 out_color;

void main() {
  vec2 pixel = pc.src_rect.xy + gl_FragCoord.xy * pc.src_rect.zw / vec2(pc.output_size);
  pixel = clamp(pixel, pc.src_rect.xy + 0.5, pc.src_rect.xy + pc.src_rect.zw - 0.5);
  vec4 colour = textureLod(source_image, pixel / vec2(textureSize(source_image, 0)), 0.0);
  out_color = vec4(colour.rgb, 1.0);
}
