# Warnings and floating-point rules shared by every target.
add_compile_options(
  -Wall -Wextra
  # Results must not depend on whether the compiler fuses a multiply and an add.
  -ffp-contract=off
)

# CI builds stop at the first warning; a developer's build only reports it.
if(VRK_WERROR)
  add_compile_options(-Werror)
endif()
