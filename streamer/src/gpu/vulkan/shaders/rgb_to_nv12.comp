#version 450
// BT.601 limited-range RGB to NV12; each invocation converts one 2x2 block
// and writes its averaged chroma sample.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(push_constant) uniform Push {
  ivec2 output_size;
  ivec2 region_origin;
  ivec2 region_end;
} pc;
layout(set = 0, binding = 0) uniform sampler2D source_image;
layout(set = 0, binding = 1) writeonly uniform image2D y_image;
layout(set = 0, binding = 2) writeonly uniform image2D uv_image;

void main() {
  ivec2 base = pc.region_origin + 2 * ivec2(gl_GlobalInvocationID.xy);
  ivec2 end = min(pc.region_end, pc.output_size);
  if (any(greaterThanEqual(base, end))) {
    return;
  }
  vec3 sum = vec3(0.0);
  for (int i = 0; i < 4; ++i) {
    ivec2 p = base + ivec2(i & 1, i >> 1);
    vec3 colour = texelFetch(source_image, p, 0).rgb;
    sum += colour;
    if (all(lessThan(p, end))) {
      float y = dot(colour, vec3(0.256788, 0.504129, 0.097906)) + 0.062745;
      imageStore(y_image, p, vec4(y, 0.0, 0.0, 1.0));
    }
  }
  vec3 m = sum * 0.25;
  float u = dot(m, vec3(-0.148223, -0.290993, 0.439216)) + 0.501961;
  float v = dot(m, vec3(0.439216, -0.367788, -0.071427)) + 0.501961;
  imageStore(uv_image, base / 2, vec4(u, v, 0.0, 1.0));
}
