# The one place that finds every outside library. Targets made here:
#   Qt5::Core ... (Core Gui Widgets Network DBus Svg X11Extras Concurrent)
#   protobuf::libprotobuf, protobuf_generate()     spdlog::spdlog, fmt::fmt
#   nlohmann_json::nlohmann_json  CLI11::CLI11  utf8cpp  OpenSSL::SSL/Crypto
#   ZLIB::ZLIB  CURL::libcurl  PNG::PNG  TIFF::TIFF  Vulkan::Vulkan
#   X11::X11 X11::Xrandr ... (FindX11 names)    Threads::Threads
#   orvo::rapidjson  orvo::simpleini  orvo::libyuv  orvo::asio  orvo::xdamage
#   PkgConfig::<name> for cryptopp minizip fuse3 libpulse libpulse_simple
#     pipewire udev glib gio cairo libva libva_drm libdrm qrcodegen re2
#   GTest::gtest GTest::gmock GTest::gtest_main   benchmark::benchmark (optional)

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(Qt5 5.15 REQUIRED COMPONENTS Core Gui Widgets Network DBus Svg X11Extras Concurrent)
find_package(Protobuf REQUIRED)
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(CLI11 REQUIRED)
find_package(utf8cpp REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(PNG REQUIRED)
find_package(TIFF REQUIRED)
find_package(Vulkan REQUIRED)
find_package(X11 REQUIRED COMPONENTS Xrandr Xfixes Xi Xext Xrender Xtst XRes X11_xcb xcb xcb_randr xcb_xfixes)
find_package(RapidJSON REQUIRED)

# pkg-config only
foreach(spec
    "cryptopp=libcrypto++" "minizip=minizip" "fuse3=fuse3" "libpulse=libpulse"
    "libpulse_simple=libpulse-simple" "pipewire=libpipewire-0.3" "udev=libudev"
    "glib=glib-2.0" "gio=gio-2.0" "cairo=cairo" "libva=libva" "libva_drm=libva-drm"
    "libdrm=libdrm" "qrcodegen=qrcodegencpp" "simpleini_pc=simpleini" "xdamage_pc=xdamage" "re2=re2"
    "xkbcommon=xkbcommon")
  string(REPLACE "=" ";" parts "${spec}")
  list(GET parts 0 name)
  list(GET parts 1 module)
  pkg_check_modules(${name} REQUIRED IMPORTED_TARGET ${module})
endforeach()

add_library(orvo::rapidjson INTERFACE IMPORTED)
target_include_directories(orvo::rapidjson INTERFACE ${RAPIDJSON_INCLUDE_DIRS})

# SimpleIni needs its ICU converter; the other converter header is not shipped.
add_library(orvo::simpleini INTERFACE IMPORTED)
target_link_libraries(orvo::simpleini INTERFACE PkgConfig::simpleini_pc)
target_compile_definitions(orvo::simpleini INTERFACE SI_CONVERT_ICU)

add_library(orvo::xdamage INTERFACE IMPORTED)
target_link_libraries(orvo::xdamage INTERFACE PkgConfig::xdamage_pc)

find_library(ORVO_LIBYUV yuv REQUIRED)
add_library(orvo::libyuv INTERFACE IMPORTED)
target_link_libraries(orvo::libyuv INTERFACE ${ORVO_LIBYUV})

add_library(orvo::asio INTERFACE IMPORTED)
target_compile_definitions(orvo::asio INTERFACE ASIO_STANDALONE)

if(ORVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
  # Qt's test module hands every target that links it the build tree's
  # absolute path (QT_TESTCASE_BUILDDIR, read only by QFINDTESTDATA, which no
  # test uses). On a compile line that path makes each of those units miss the
  # compiler cache's direct mode in a fresh clone. Found here, at the top, the
  # module is found once for every folder, so dropping the define here holds
  # for all of them.
  find_package(Qt5 5.15 REQUIRED COMPONENTS Test)
  get_target_property(orvo_qt_test_defines Qt5::Test INTERFACE_COMPILE_DEFINITIONS)
  list(FILTER orvo_qt_test_defines EXCLUDE REGEX "^QT_TESTCASE_BUILDDIR=")
  set_target_properties(Qt5::Test PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${orvo_qt_test_defines}")
endif()
if(ORVO_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
