#!/bin/sh
# Regenerates the small Annex B streams the decoder tests and fuzzers use.
# Needs Debian's ffmpeg (libx264, libx265). Run from this folder.
set -eu
src="-f lavfi -i testsrc=size=176x144:rate=30"
x264() { out=$1; frames=$2; shift 2; ffmpeg -hide_banner -loglevel error -y $src -frames:v "$frames" -c:v libx264 "$@" "$out"; }
x265() { out=$1; frames=$2; shift 2; ffmpeg -hide_banner -loglevel error -y $src -frames:v "$frames" -c:v libx265 "$@" "$out"; }

x264 h264_baseline.h264 10 -pix_fmt yuv420p -profile:v baseline -x264-params keyint=5
x264 h264_main_bframes.h264 12 -pix_fmt yuv420p -profile:v main -bf 3 -x264-params keyint=8:b-pyramid=normal:b-adapt=0:scenecut=0
x264 h264_high_bframes_cqm.h264 10 -pix_fmt yuv420p -profile:v high -bf 2 -x264-params keyint=6:cqm=jvt:slices=2:b-adapt=0:scenecut=0
x264 h264_high444.h264 6 -pix_fmt yuv444p -profile:v high444 -bf 1 -x264-params keyint=4:b-adapt=0:scenecut=0
x265 h265_main.h265 8 -pix_fmt yuv420p -x265-params log-level=none:keyint=4:bframes=0
x265 h265_main_bframes.h265 12 -pix_fmt yuv420p -x265-params log-level=none:keyint=8:bframes=3:b-pyramid=1
x265 h265_main10.h265 6 -pix_fmt yuv420p10le -x265-params log-level=none:keyint=3:bframes=1
x265 h265_open_gop.h265 20 -pix_fmt yuv420p -x265-params log-level=none:keyint=8:open-gop=1:bframes=3:b-adapt=0:scenecut=0
# Sources of the streams the decoder tests rewrite or cut: a P-only stream with
# one reference frame, an open-GOP stream (key frames are recovery points),
# and High 10 with a constant QP low enough that pic_init_qp_minus26 < -26.
x264 h264_baseline_ref1.h264 12 -pix_fmt yuv420p -profile:v baseline -x264-params keyint=30:ref=1:scenecut=0
x264 h264_open_gop.h264 40 -pix_fmt yuv420p -profile:v main -bf 3 -x264-params keyint=12:open-gop=1:b-pyramid=normal:b-adapt=0:scenecut=0
x264 h264_high10.h264 6 -pix_fmt yuv420p10le -profile:v high10 -qp 8 -bf 1 -x264-params keyint=3:b-adapt=0:scenecut=0
