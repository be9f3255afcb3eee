# The options of the release build in build/, sourced by every script that
# configures it (tools/render.sh, tools/test.sh, tools/build-web.sh): one
# configuration, so that what one script built there the next one does not
# build again. Warnings are errors, as in every test build.
release_options=(-DCMAKE_BUILD_TYPE=Release -DSONGPLAYER_WERROR=ON)
