# The bundle's generated files. Each folder of <build>/src/config/assets/ (the interface build's
# public folder, copied to the bundle's root) is made by tools/assets/stage.mjs, which runs the
# folder's generators into a staging folder and renames it into place only when all succeeded.
# A folder re-runs only when its generators or their inputs change; every run gives the same bytes.
# Sets fw_assets_dir, fw_fonts_dir (fonts that the main style sheet imports, hashed into /assets/)
# and fw_asset_stamps (what the interface build waits for).
find_program(FW_RSVG rsvg-convert REQUIRED)
find_program(FW_WOFF2 woff2_compress REQUIRED)

set(fw_assets_dir ${CMAKE_CURRENT_BINARY_DIR}/assets)
set(fw_fonts_dir ${CMAKE_CURRENT_BINARY_DIR}/fonts)
set(fw_icons_dir ${CMAKE_CURRENT_BINARY_DIR}/icons)
set(asset_work ${CMAKE_CURRENT_BINARY_DIR}/asset-work)
set(asset_tools ${PROJECT_SOURCE_DIR}/tools/assets)
set(catalogue ${PROJECT_SOURCE_DIR}/ui/src/catalogue)
set(logo ${PROJECT_SOURCE_DIR}/ui/src/welcome/logo.svg)
set(stage ${FW_NODE} ${asset_tools}/stage.mjs)
set(fw_asset_stamps "")

# fw_asset_folder(NAME ROOT <dir> FOLDER <name> DEPENDS <files…> STEPS <cmd…> [-- <cmd…>]…)
function(fw_asset_folder name)
  cmake_parse_arguments(ARG "" "ROOT;FOLDER" "DEPENDS;STEPS" ${ARGN})
  set(stamp ${asset_work}/${name}.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${stage} --root ${ARG_ROOT} --folder ${ARG_FOLDER} --stage ${asset_work}/${name}.staging
            --stamp ${stamp} -- ${ARG_STEPS}
    DEPENDS ${asset_tools}/stage.mjs ${ARG_DEPENDS}
    COMMENT "Generating assets: ${name}"
    VERBATIM)
  set(fw_asset_stamps ${fw_asset_stamps} ${stamp} PARENT_SCOPE)
endfunction()

fw_asset_folder(wallpapers ROOT ${fw_assets_dir} FOLDER wallpapers
  DEPENDS fw_asset_wallpapers ${catalogue}/wallpapers.json
  STEPS $<TARGET_FILE:fw_asset_wallpapers> --catalogue ${catalogue}/wallpapers.json --out @STAGE@)

fw_asset_folder(cursors ROOT ${fw_assets_dir} FOLDER cursors
  DEPENDS ${asset_tools}/cursors.mjs ${catalogue}/cursors.json
  STEPS ${FW_NODE} ${asset_tools}/cursors.mjs --catalogue ${catalogue}/cursors.json --out @STAGE@)

fw_asset_folder(models ROOT ${fw_assets_dir} FOLDER models
  DEPENDS fw_asset_textures ${asset_tools}/models.mjs ${asset_tools}/gltf.mjs ${asset_tools}/noise.mjs
          ${catalogue}/scene.json
  STEPS $<TARGET_FILE:fw_asset_textures> laptop @STAGE@/macbook-pro/textures silver
     -- $<TARGET_FILE:fw_asset_textures> laptop @STAGE@/macbook-neo/textures midnight
     -- $<TARGET_FILE:fw_asset_textures> gamepad @STAGE@/reference-props/retro-gamepad
     -- ${FW_NODE} ${asset_tools}/models.mjs --catalogue ${catalogue}/scene.json --out @STAGE@)

set(scene_sources ${asset_tools}/environments.mjs ${asset_tools}/scenes.mjs ${asset_tools}/radiance.mjs
                  ${asset_tools}/noise.mjs)
fw_asset_folder(environments ROOT ${fw_assets_dir} FOLDER environments
  DEPENDS fw_asset_panoramas ${scene_sources} ${catalogue}/scene.json
  STEPS ${FW_NODE} ${asset_tools}/environments.mjs --catalogue ${catalogue}/scene.json --out @STAGE@
        --scratch ${asset_work}/panoramas --panoramas $<TARGET_FILE:fw_asset_panoramas>)

fw_asset_folder(hdri ROOT ${fw_assets_dir} FOLDER hdri
  DEPENDS ${scene_sources}
  STEPS ${FW_NODE} ${asset_tools}/environments.mjs --lighting @STAGE@)

fw_asset_folder(textures ROOT ${fw_assets_dir} FOLDER textures
  DEPENDS fw_asset_textures
  STEPS $<TARGET_FILE:fw_asset_textures> wood @STAGE@/wood-table/diffuse.webp)

file(GLOB menubar_svgs CONFIGURE_DEPENDS ${asset_tools}/svg/menubar/*.svg)
fw_asset_folder(menubar-icons ROOT ${fw_assets_dir} FOLDER menubar-icons
  DEPENDS ${asset_tools}/pictures.mjs ${menubar_svgs}
  STEPS ${FW_NODE} ${asset_tools}/pictures.mjs menubar --out @STAGE@ --svg ${asset_tools}/svg/menubar)

file(GLOB picture_svgs CONFIGURE_DEPENDS ${asset_tools}/svg/*.svg)
fw_asset_folder(pictures ROOT ${fw_assets_dir} FOLDER .
  DEPENDS ${asset_tools}/pictures.mjs ${picture_svgs} ${logo}
  STEPS ${FW_NODE} ${asset_tools}/pictures.mjs root --out @STAGE@ --svg ${asset_tools}/svg --logo ${logo})

fw_asset_folder(licenses ROOT ${fw_assets_dir} FOLDER licenses
  DEPENDS ${asset_tools}/licenses.mjs ${asset_tools}/fonts.json
  STEPS ${FW_NODE} ${asset_tools}/licenses.mjs --fonts ${asset_tools}/fonts.json --out @STAGE@)

fw_asset_folder(fonts ROOT ${CMAKE_CURRENT_BINARY_DIR} FOLDER fonts
  DEPENDS ${asset_tools}/fonts.mjs ${asset_tools}/fonts.json
  STEPS ${FW_NODE} ${asset_tools}/fonts.mjs --fonts ${asset_tools}/fonts.json --out @STAGE@)

# The packaging icons, beside the bundle (not in it).
fw_asset_folder(icons ROOT ${CMAKE_CURRENT_BINARY_DIR} FOLDER icons
  DEPENDS ${asset_tools}/pictures.mjs ${logo}
  STEPS ${FW_NODE} ${asset_tools}/pictures.mjs icons --out @STAGE@ --logo ${logo})

# Checks of the generated files (node:test), after the build made them.
if(FRAMEWELL_TESTS)
  foreach(test cursors models pictures repeat stage)
    add_test(NAME assets_${test}_test
      COMMAND ${FW_NODE} --test --test-reporter=spec ${asset_tools}/tests/${test}_test.mjs
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
    set_tests_properties(assets_${test}_test PROPERTIES LABELS unit TIMEOUT 300
      ENVIRONMENT "FRAMEWELL_ASSETS_DIR=${fw_assets_dir};FRAMEWELL_ASSET_TOOLS=${CMAKE_BINARY_DIR}/tools/assets")
  endforeach()
endif()
