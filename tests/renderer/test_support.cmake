# The renderer's test helpers: parameter arrays built from plain values
# (effect_params.h) and the shading rules written out plainly
# (reference_shading.h). Shared by the renderer and host tests and by the
# renderer benchmark, which link this target to reach them.
add_library(trellisant_renderer_test_support INTERFACE)
target_link_libraries(trellisant_renderer_test_support INTERFACE trellisant_renderer)
trellisant_include_root(trellisant_renderer_test_support INTERFACE tests/renderer)
