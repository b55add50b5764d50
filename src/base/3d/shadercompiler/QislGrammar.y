/* The grammar of QiSL and the actions that build the syntax tree while it is parsed. bison makes
   an LALR(1) parser of it (yacc.c skeleton: reentrant, stacks of 200 entries growing to at most
   10000). The actions keep parsing after a semantic error: they report it through the parse
   context, set the error flag and go on with a fallback value, so one compile shows as many
   errors as it can; the first syntax error ends the parse. */

%require "3.8"
%define api.pure full
%define api.prefix {qisl}
%define api.token.prefix {QISL_TOKEN_}
%define api.value.type {QislTokenValue}
%define parse.trace
%parse-param {QislScanner& scanner} {ShaderParseContext& context}
%lex-param {QislScanner& scanner}
%start translation_unit
%expect 1

%code requires {
#include "base/3d/shadercompiler/QislScanner.h"
class ShaderParseContext;
}

%code {
#include <cstring>

#include "base/3d/shader/QislCompiler.h"
#include "base/3d/shader/QsTSymbol.h"
#include "base/3d/shader/QsTType.h"
#include "base/3d/shader/SymbolTable.h"
#include "base/3d/shadercompiler/AstNodes.h"
#include "base/3d/shadercompiler/FunctionCalls.h"
#include "base/3d/shadercompiler/QislGrammarActions.h"
#include "base/3d/shadercompiler/QislParser.h"
#include "base/3d/shadercompiler/ShaderParseContext.h"
#include "base/3d/shadercompiler/TreeBuilding.h"

static int qisllex(QislTokenValue* value, QislScanner& scanner)
{
    return scanner.nextToken(value);
}

static void qislerror(QislScanner& scanner, ShaderParseContext& context, const char* message)
{
    QislParser::syntaxError(scanner, context, message);
}

using namespace qisl_actions;
}

%token CONST_QUAL STATIC_QUAL AUTOCLEAR_QUAL NOINTERP_QUAL NOPERSP_QUAL CENTROID_QUAL GROUPSHARED_QUAL
%token PERWAVE_QUAL GLOBALLYCOHERENT_QUAL BOOL_TYPE FLOAT_TYPE INT_TYPE UINT_TYPE STRING_TYPE HALF_TYPE
%token UINT16_TYPE INT16_TYPE ASM_STRING BREAK CONTINUE DO ELSE FOR IF DISCARD RETURN IN_QUAL OUT_QUAL
%token INOUT_QUAL UNIFORM STRUCT VOID_TYPE WHILE INLINE_KEYWORD ANYTYPE ANYFLOATN ANYINTN ANYUINTN
%token EXPLICIT_TYPE EXPLICIT_TYPE_TEMPLATED REGISTER IMPURE_KEYWORD IDENTIFIER TYPE_NAME FLOATCONSTANT
%token INTCONSTANT UINTCONSTANT BOOLCONSTANT STRINGCONSTANT FIELD_SELECTION LEFT_OP RIGHT_OP INC_OP DEC_OP
%token LE_OP GE_OP EQ_OP NE_OP AND_OP OR_OP XOR_OP MUL_ASSIGN DIV_ASSIGN ADD_ASSIGN MOD_ASSIGN LEFT_ASSIGN
%token RIGHT_ASSIGN AND_ASSIGN XOR_ASSIGN OR_ASSIGN SUB_ASSIGN LEFT_PAREN RIGHT_PAREN LEFT_BRACKET
%token RIGHT_BRACKET LEFT_BRACE RIGHT_BRACE DOT COMMA COLON EQUAL SEMICOLON BANG DASH TILDE PLUS STAR SLASH
%token PERCENT LEFT_ANGLE RIGHT_ANGLE VERTICAL_BAR CARET AMPERSAND QUESTION COLON_COLON
%token QS_SYSTEM_THREADS_PER_GROUP REDEFINE_KEYWORD ASSIMILATED_KEYWORD

%%

variable_identifier
    : IDENTIFIER { $$.node = variableReference($1, context); }
    ;

primary_expression
    : variable_identifier
    | UINTCONSTANT { $$.node = literal(QsTType::BASE_UINT, $1, context); }
    | INTCONSTANT { $$.node = literal(QsTType::BASE_INT, $1, context); }
    | FLOATCONSTANT { $$.node = literal(QsTType::BASE_FLOAT, $1, context); }
    | BOOLCONSTANT { $$.node = literal(QsTType::BASE_BOOL, $1, context); }
    | LEFT_PAREN expression RIGHT_PAREN { $$.node = $2.node; }
    ;

postfix_expression
    : primary_expression
    | postfix_expression LEFT_BRACKET uint_expression RIGHT_BRACKET
        {
            if ($1.node == nullptr)
            {
                context.reportError($2.location, " left of '[' is null ", "expression");
                YYABORT;
            }
            $$.node = indexExpression($1.node, $3.node, $2.location, context);
        }
    | function_call
    | postfix_expression DOT FIELD_SELECTION
        {
            if ($1.node == nullptr)
            {
                context.reportError($3.location, "field selection on null object", ".");
                YYABORT;
            }
            $$.node = fieldSelection($1.node, $2.location, $3, context);
        }
    | postfix_expression INC_OP { $$.node = stepExpression(AstOp::PostIncrement, "++", $1.node, $2.location, context); }
    | postfix_expression DEC_OP { $$.node = stepExpression(AstOp::PostDecrement, "--", $1.node, $2.location, context); }
    ;

uint_expression
    : expression { $$.node = indexToUint($1.node, context); }
    ;

function_call
    : function_call_or_method { $$.node = buildCall($1.function, $1.node, $1.location, context); }
    ;

function_call_or_method
    : function_call_generic
    | postfix_expression DOT function_call_generic
        {
            $$ = $3;
            methodCall($$, $1.node, context);
        }
    ;

function_call_generic
    : function_call_header_with_parameters RIGHT_PAREN { $$.location = $2.location; }
    | function_call_header_no_parameters RIGHT_PAREN { $$.location = $2.location; }
    ;

function_call_header_no_parameters
    : function_call_header { $$.node = nullptr; }
    ;

function_call_header_with_parameters
    : function_call_header assign_expression
        {
            if (!appendArgument($$, nullptr, $2.node, $2.location, context))
                YYABORT;
        }
    | function_call_header_with_parameters COMMA assign_expression
        {
            if (!appendArgument($$, $1.node, $3.node, $2.location, context))
                YYABORT;
        }
    ;

function_call_header
    : function_identifier LEFT_PAREN
    ;

function_identifier
    : fully_specified_type { constructorIdentifier($$, $1.type, context); }
    | IDENTIFIER { namedIdentifier($$, $1, context); }
    | FIELD_SELECTION { namedIdentifier($$, $1, context); }
    ;

unary_expression
    : postfix_expression
    | INC_OP unary_expression { $$.node = stepExpression(AstOp::PreIncrement, "++", $2.node, $1.location, context); }
    | DEC_OP unary_expression { $$.node = stepExpression(AstOp::PreDecrement, "--", $2.node, $1.location, context); }
    | unary_operator unary_expression { $$.node = unaryExpression($1.op, $2.node, $1.location, context); }
    | LEFT_PAREN fully_specified_type RIGHT_PAREN unary_expression
        { $$.node = castExpression($2.type, $4.node, $1.location, context); }
    ;

unary_operator
    : PLUS { $$.op = AstOp::Null; }
    | DASH { $$.op = AstOp::Negate; }
    | BANG { $$.op = AstOp::LogicalNot; }
    | TILDE { $$.op = AstOp::BitwiseNot; }
    | AMPERSAND { $$.op = AstOp::AddressOf; }
    ;

mul_expression
    : unary_expression
    | mul_expression STAR unary_expression { $$.node = binary(AstOp::Multiply, $1, $3, $2, "*", false, context); }
    | mul_expression SLASH unary_expression { $$.node = binary(AstOp::Divide, $1, $3, $2, "/", false, context); }
    | mul_expression PERCENT unary_expression { $$.node = binary(AstOp::Modulo, $1, $3, $2, "%", false, context); }
    ;

add_expression
    : mul_expression
    | add_expression PLUS mul_expression { $$.node = binary(AstOp::Add, $1, $3, $2, "+", false, context); }
    | add_expression DASH mul_expression { $$.node = binary(AstOp::Subtract, $1, $3, $2, "-", false, context); }
    ;

shift_expression
    : add_expression
    | shift_expression LEFT_OP add_expression { $$.node = binary(AstOp::ShiftLeft, $1, $3, $2, "<<", false, context); }
    | shift_expression RIGHT_OP add_expression { $$.node = binary(AstOp::ShiftRight, $1, $3, $2, ">>", false, context); }
    ;

rel_expression
    : shift_expression
    | rel_expression LEFT_ANGLE shift_expression { $$.node = binary(AstOp::Less, $1, $3, $2, "<", true, context); }
    | rel_expression RIGHT_ANGLE shift_expression { $$.node = binary(AstOp::Greater, $1, $3, $2, ">", true, context); }
    | rel_expression LE_OP shift_expression { $$.node = binary(AstOp::LessEqual, $1, $3, $2, "<=", true, context); }
    | rel_expression GE_OP shift_expression { $$.node = binary(AstOp::GreaterEqual, $1, $3, $2, ">=", true, context); }
    ;

eq_expression
    : rel_expression
    | eq_expression EQ_OP rel_expression { $$.node = binary(AstOp::Equal, $1, $3, $2, "==", true, context); }
    | eq_expression NE_OP rel_expression { $$.node = binary(AstOp::NotEqual, $1, $3, $2, "!=", true, context); }
    ;

and_expression
    : eq_expression
    | and_expression AMPERSAND eq_expression { $$.node = binary(AstOp::BitwiseAnd, $1, $3, $2, "&", false, context); }
    ;

xor_expression
    : and_expression
    | xor_expression CARET and_expression { $$.node = binary(AstOp::BitwiseXor, $1, $3, $2, "^", false, context); }
    ;

or_expression
    : xor_expression
    | or_expression VERTICAL_BAR xor_expression { $$.node = binary(AstOp::BitwiseOr, $1, $3, $2, "|", false, context); }
    ;

log_and_expression
    : or_expression
    | log_and_expression AND_OP or_expression { $$.node = binary(AstOp::LogicalAnd, $1, $3, $2, "&&", true, context); }
    ;

log_xor_expression
    : log_and_expression
    | log_xor_expression XOR_OP log_and_expression { $$.node = binary(AstOp::LogicalXor, $1, $3, $2, "^^", true, context); }
    ;

log_or_expression
    : log_xor_expression
    | log_or_expression OR_OP log_xor_expression { $$.node = binary(AstOp::LogicalOr, $1, $3, $2, "||", true, context); }
    ;

cond_expression
    : log_or_expression
    | log_or_expression QUESTION expression COLON assign_expression
        { $$.node = conditional($1.node, $3.node, $5.node, $2.location, context); }
    ;

assign_expression
    : cond_expression
    | unary_expression assignment_operator assign_expression
        { $$.node = assignment($2.op, $1.node, $3.node, $2.location, context); }
    ;

assignment_operator
    : EQUAL { $$.op = AstOp::Assign; }
    | MUL_ASSIGN { $$.op = AstOp::MultiplyAssign; }
    | DIV_ASSIGN { $$.op = AstOp::DivideAssign; }
    | MOD_ASSIGN { $$.op = AstOp::ModuloAssign; }
    | ADD_ASSIGN { $$.op = AstOp::AddAssign; }
    | SUB_ASSIGN { $$.op = AstOp::SubtractAssign; }
    | LEFT_ASSIGN { $$.op = AstOp::ShiftLeftAssign; }
    | RIGHT_ASSIGN { $$.op = AstOp::ShiftRightAssign; }
    | AND_ASSIGN { $$.op = AstOp::AndAssign; }
    | XOR_ASSIGN { $$.op = AstOp::XorAssign; }
    | OR_ASSIGN { $$.op = AstOp::OrAssign; }
    ;

expression
    : assign_expression
    | expression COMMA assign_expression { $$.node = comma($1.node, $3.node, $2.location, context); }
    ;

const_expression
    : cond_expression
        {
            if (context.checkConstantExpression(typedNode($1.node)))
                context.setErrorFlag();
        }
    ;

declaration
    : function_prototype SEMICOLON { $$.node = nullptr; }
    | struct_specifier SEMICOLON { $$.node = nullptr; }
    | init_declarator_list SEMICOLON { $$.node = $1.node; }
    | INLINE_KEYWORD ASM_STRING SEMICOLON { $$.node = BuildAsmBody($2.text, $2.location, false, context); }
    ;

function_prototype
    : function_declarator RIGHT_PAREN { completePrototype($$, $2.location, context); }
    | function_declarator RIGHT_PAREN REDEFINE_KEYWORD
        {
            completePrototype($$, $2.location, context);
            $$.function->redefinable = 1;
        }
    | function_declarator RIGHT_PAREN COLON IDENTIFIER
        {
            completePrototype($$, $2.location, context);
            $$.function->returnType.semantic = $4.text;
        }
    ;

function_declarator
    : function_header
    | function_header_with_parameters
    ;

function_header_with_parameters
    : function_header parameter_declaration { addParameter($$.function, $2.parameter, true, context); }
    | function_header_with_parameters COMMA parameter_declaration { addParameter($$.function, $3.parameter, false, context); }
    ;

function_header
    : fully_specified_type IDENTIFIER LEFT_PAREN { $$.function = functionHeader($1.type, $2.text, context); }
    ;

parameter_declarator
    : type_specifier IDENTIFIER { $$.parameter = parameter($1.type, $2, nullptr, ArrayForm::None, $2.location, nullptr, context); }
    | type_specifier IDENTIFIER EQUAL initializer
        { $$.parameter = parameter($1.type, $2, nullptr, ArrayForm::None, $2.location, nullptr, context); }
    | type_specifier IDENTIFIER register_specifier
        { $$.parameter = parameter($1.type, $2, nullptr, ArrayForm::None, $2.location, nullptr, context); }
    | type_specifier IDENTIFIER COLON IDENTIFIER
        { $$.parameter = parameter($1.type, $2, $4.text, ArrayForm::None, $2.location, nullptr, context); }
    | type_specifier IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET
        { $$.parameter = parameter($1.type, $2, nullptr, ArrayForm::Sized, $3.location, $4.node, context); }
    | type_specifier IDENTIFIER LEFT_BRACKET RIGHT_BRACKET
        { $$.parameter = parameter($1.type, $2, nullptr, ArrayForm::Unsized, $3.location, nullptr, context); }
    | type_specifier IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET COLON IDENTIFIER
        { $$.parameter = parameter($1.type, $2, $7.text, ArrayForm::Sized, $3.location, $4.node, context); }
    ;

parameter_declaration
    : qualifiers parameter_declarator { $$.parameter = qualifyParameter($1.qualifiers, $2.parameter, context); }
    | qualifiers parameter_type_specifier { $$.parameter = qualifyParameter($1.qualifiers, $2.parameter, context); }
    ;

qualifier
    : STATIC_QUAL { $$.qualifiers = QUALIFIER_GLOBAL; }
    | CONST_QUAL { $$.qualifiers = QUALIFIER_CONST; }
    | UNIFORM { $$.qualifiers = QUALIFIER_UNIFORM; }
    | AUTOCLEAR_QUAL { $$.qualifiers = QUALIFIER_AUTOCLEAR; }
    | PERWAVE_QUAL { $$.qualifiers = QUALIFIER_PERWAVE; }
    | NOINTERP_QUAL { $$.qualifiers = QUALIFIER_NOINTERP; }
    | NOPERSP_QUAL { $$.qualifiers = QUALIFIER_NOPERSP; }
    | CENTROID_QUAL { $$.qualifiers = QUALIFIER_CENTROID; }
    | GROUPSHARED_QUAL { $$.qualifiers = QUALIFIER_GROUPSHARED; }
    | GLOBALLYCOHERENT_QUAL { $$.qualifiers = QUALIFIER_GLOBALLYCOHERENT; }
    | IN_QUAL { $$.qualifiers = QUALIFIER_DIRECTION_IN; }
    | OUT_QUAL { $$.qualifiers = QUALIFIER_DIRECTION_OUT; }
    | INOUT_QUAL { $$.qualifiers = QUALIFIER_DIRECTION_INOUT; }
    ;

qualifier_list
    : qualifier
    | qualifier_list qualifier { $$.qualifiers = $1.qualifiers | $2.qualifiers; }
    ;

qualifiers
    : %empty { $$ = emptyValue(context); }
    | qualifier_list
    ;

parameter_type_specifier
    : type_specifier { $$.parameter = unnamedParameter($1.type, context); }
    ;

init_declarator_list
    : single_declaration
    | init_declarator_list COMMA IDENTIFIER type_info
        { $$.node = declareMore($1, $3, $4.text, ArrayForm::None, nullptr, nullptr, nullptr, context); }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info
        { $$.node = declareMore($1, $3, $6.text, ArrayForm::Unsized, &$4, nullptr, nullptr, context); }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info
        { $$.node = declareMore($1, $3, $7.text, ArrayForm::Sized, &$4, $5.node, nullptr, context); }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info EQUAL initializer
        { $$.node = declareMore($1, $3, $6.text, ArrayForm::Unsized, &$4, nullptr, &$8, context, $7.location); }
    | init_declarator_list COMMA IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info EQUAL initializer
        { $$.node = declareMore($1, $3, $7.text, ArrayForm::Sized, &$4, $5.node, &$9, context, $8.location); }
    | init_declarator_list COMMA IDENTIFIER type_info EQUAL initializer
        { $$.node = declareMore($1, $3, $4.text, ArrayForm::None, nullptr, nullptr, &$6, context, $5.location); }
    ;

single_declaration
    : fully_specified_type IDENTIFIER type_info
        { declareFirst($$, $1.type, $2, $3.text, ArrayForm::None, nullptr, nullptr, nullptr, context); }
    | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info
        { declareFirst($$, $1.type, $2, $5.text, ArrayForm::Unsized, &$3, nullptr, nullptr, context); }
    | fully_specified_type IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info
        { declareFirst($$, $1.type, $2, $6.text, ArrayForm::Sized, &$3, $4.node, nullptr, context); }
    | fully_specified_type IDENTIFIER LEFT_BRACKET RIGHT_BRACKET type_info EQUAL initializer
        { declareFirst($$, $1.type, $2, $5.text, ArrayForm::Unsized, &$3, nullptr, &$7, context, $6.location); }
    | fully_specified_type IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET type_info EQUAL initializer
        { declareFirst($$, $1.type, $2, $6.text, ArrayForm::Sized, &$3, $4.node, &$8, context, $7.location); }
    | fully_specified_type IDENTIFIER type_info EQUAL initializer
        { declareFirst($$, $1.type, $2, $3.text, ArrayForm::None, nullptr, nullptr, &$5, context, $4.location); }
    | system_var_identifier EQUAL initializer { $$.node = declareSystemVariable($1, $3.node, $2.location, context); }
    ;

fully_specified_type
    : qualifiers type_specifier { $$.type = fullySpecifiedType($1.qualifiers, $2.type, context); $$.location = $2.location; }
    ;

type_specifier
    : type_specifier_nonarray
    | type_specifier_nonarray LEFT_BRACKET const_expression RIGHT_BRACKET
        { $$.type = arrayTypeSpecifier($1.type, $2.location, $3.node, true, context); }
    | type_specifier_nonarray LEFT_BRACKET RIGHT_BRACKET
        { $$.type = arrayTypeSpecifier($1.type, $2.location, nullptr, false, context); }
    | type_specifier_nonarray AMPERSAND { $$.type = pointerTypeSpecifier($1.type, $2.location, context); }
    ;

type_specifier_nonarray
    : VOID_TYPE { $$.type = keywordType(QsTType::BASE_VOID, $1.location, context); }
    | ANYTYPE { $$.type = keywordType(QsTType::BASE_ANY_TYPE, $1.location, context); }
    | ANYFLOATN { $$.type = keywordType(QsTType::BASE_ANY_FLOAT_N, $1.location, context); }
    | ANYINTN { $$.type = keywordType(QsTType::BASE_ANY_INT_N, $1.location, context); }
    | ANYUINTN { $$.type = keywordType(QsTType::BASE_ANY_UINT_N, $1.location, context); }
    | EXPLICIT_TYPE { $$.type.location = $1.location; }
    | EXPLICIT_TYPE_TEMPLATED LEFT_ANGLE type_specifier_nonarray RIGHT_ANGLE
        { $$.type = templatedType($1, $3.type, nullptr, nullptr, context); }
    | EXPLICIT_TYPE_TEMPLATED LEFT_ANGLE type_specifier_nonarray COMMA IDENTIFIER COLON_COLON IDENTIFIER RIGHT_ANGLE
        { $$.type = templatedType($1, $3.type, &$5, &$7, context); }
    | EXPLICIT_TYPE_TEMPLATED LEFT_ANGLE IDENTIFIER COLON_COLON IDENTIFIER RIGHT_ANGLE LEFT_ANGLE type_specifier_nonarray RIGHT_ANGLE
        { $$.type = templatedType($1, $8.type, &$3, &$5, context); }
    | TYPE_NAME { $$.type = userType($1, context); }
    ;

struct_qualifier
    : ASSIMILATED_KEYWORD { $$.qualifiers = QUALIFIER_ASSIMILATED; }
    ;

struct_qualifier_list
    : struct_qualifier
    | struct_qualifier_list struct_qualifier { $$.qualifiers = $1.qualifiers | $2.qualifiers; }
    ;

struct_qualifiers
    : %empty { $$ = emptyValue(context); }
    | struct_qualifier_list
    ;

struct_specifier
    : struct_qualifiers STRUCT IDENTIFIER LEFT_BRACE struct_declaration_list RIGHT_BRACE
        { $$.type = declareStruct($1.qualifiers, $3, $5.members, context); }
    ;

struct_declaration_list
    : struct_declaration
        {
            $$.members = nullptr;
            $$.membersTail = nullptr;
            addMember($$, $1, context);
        }
    | struct_declaration_list struct_declaration { addMember($$, $2, context); }
    ;

struct_field_type_specifier
    : fully_specified_type { $$.type = structFieldType($1.type, context); }
    ;

struct_declaration
    : struct_field_type_specifier struct_declarator SEMICOLON { structDeclaration($$, $1.type, $2, context); }
    ;

struct_declarator
    : IDENTIFIER { structDeclarator($$, $1.text, nullptr, false, nullptr, nullptr, context); }
    | IDENTIFIER COLON IDENTIFIER { structDeclarator($$, $1.text, $3.text, false, nullptr, nullptr, context); }
    | IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET
        { structDeclarator($$, $1.text, nullptr, true, &$2.location, $3.node, context); }
    | IDENTIFIER LEFT_BRACKET RIGHT_BRACKET { structDeclarator($$, $1.text, nullptr, true, nullptr, nullptr, context); }
    | IDENTIFIER LEFT_BRACKET const_expression RIGHT_BRACKET COLON IDENTIFIER
        { structDeclarator($$, $1.text, $6.text, true, &$2.location, $3.node, context); }
    ;

initializer
    : assign_expression
    | initialization_list
    ;

declaration_statement
    : declaration
    ;

statement
    : compound_statement
    | simple_statement
    ;

simple_statement
    : declaration_statement
    | expression_statement
    | selection_statement
    | iteration_statement
    | jump_statement
    ;

compound_statement
    : LEFT_BRACE RIGHT_BRACE { $$.node = nullptr; }
    | LEFT_BRACE
        {
            $$ = emptyValue(context);
            context.symbolTable.pushLevel(context.arena);
        }
      statement_list
        {
            $$ = emptyValue(context);
            context.symbolTable.popLevel();
        }
      RIGHT_BRACE { $$.node = sequence($3.node, &$5.location, context); }
    ;

statement_no_new_scope
    : compound_statement_no_new_scope
    | simple_statement
    ;

compound_statement_no_new_scope
    : LEFT_BRACE RIGHT_BRACE { $$.node = nullptr; }
    | LEFT_BRACE statement_list RIGHT_BRACE { $$.node = sequence($2.node, nullptr, context); }
    ;

function_body
    : LEFT_BRACE RIGHT_BRACE { $$.node = nullptr; }
    | LEFT_BRACE statement_list RIGHT_BRACE { $$.node = sequence($2.node, &$3.location, context); }
    | LEFT_BRACE ASM_STRING RIGHT_BRACE { $$.node = BuildAsmBody($2.text, $2.location, true, context); }
    | IMPURE_KEYWORD LEFT_BRACE ASM_STRING RIGHT_BRACE { $$.node = BuildAsmBody($3.text, $3.location, false, context); }
    ;

statement_list
    : statement { $$.node = WrapInAggregate($1.node, SourceLocation{}, context); }
    | statement_list statement { $$.node = AppendToAggregate($1.node, $2.node, SourceLocation{}, AstOp::Null, context); }
    ;

expression_statement
    : SEMICOLON { $$.node = nullptr; }
    | expression SEMICOLON { $$.node = $1.node; }
    ;

selection_statement
    : IF LEFT_PAREN expression RIGHT_PAREN selection_rest_statement
        { $$.node = ifStatement($3.node, $5.node, $5.node2, $1.location, context); }
    ;

selection_rest_statement
    : statement ELSE statement { $$.node = $1.node; $$.node2 = $3.node; }
    | statement { $$.node = $1.node; $$.node2 = nullptr; }
    ;

condition
    : expression
        {
            if ($1.node != nullptr && context.checkScalarBooleanCondition($1.node->location, typedNode($1.node)))
                context.setErrorFlag();
        }
    | fully_specified_type IDENTIFIER EQUAL initializer { $$.node = declaringCondition($1.type, $2, $4.node, context); }
    ;

iteration_statement
    : WHILE LEFT_PAREN
        {
            $$ = emptyValue(context);
            context.symbolTable.pushLevel(context.arena);
            ++context.loopDepth;
        }
      condition RIGHT_PAREN statement_no_new_scope
        {
            context.symbolTable.popLevel();
            $$.node = BuildLoop(AST_Loop::KIND_WHILE, typedNode($4.node), nullptr, $6.node, $1.location, context);
            --context.loopDepth;
        }
    | DO
        {
            $$ = emptyValue(context);
            ++context.loopDepth;
        }
      statement WHILE LEFT_PAREN expression RIGHT_PAREN SEMICOLON
        {
            if (context.checkScalarBooleanCondition($8.location, typedNode($6.node)))
                context.setErrorFlag();
            $$.node = BuildLoop(AST_Loop::KIND_DO_WHILE, typedNode($6.node), nullptr, $3.node, $4.location, context);
            --context.loopDepth;
        }
    | FOR LEFT_PAREN
        {
            $$ = emptyValue(context);
            context.symbolTable.pushLevel(context.arena);
            ++context.loopDepth;
        }
      for_init_statement for_rest_statement RIGHT_PAREN statement_no_new_scope
        {
            context.symbolTable.popLevel();
            $$.node = forLoop($4.node, $5.node, $5.node2, $7.node, $2.location, $1.location, context);
            --context.loopDepth;
        }
    ;

for_init_statement
    : expression_statement
    | declaration_statement
    ;

conditionopt
    : condition
    | %empty { $$ = emptyValue(context); }
    ;

for_rest_statement
    : conditionopt SEMICOLON { $$.node2 = nullptr; }
    | conditionopt SEMICOLON expression { $$.node2 = $3.node; }
    ;

jump_statement
    : CONTINUE SEMICOLON { $$.node = loopJump(AstOp::Continue, $1.location, context); }
    | BREAK SEMICOLON { $$.node = loopJump(AstOp::Break, $1.location, context); }
    | RETURN SEMICOLON { $$.node = returnStatement(nullptr, $1.location, context); }
    | RETURN expression SEMICOLON { $$.node = returnStatement($2.node, $1.location, context); }
    | DISCARD SEMICOLON { $$.node = BuildBranch(AstOp::Kill, $1.location, context); }
    ;

translation_unit
    : external_declaration
        {
            context.root = $1.node;
            $$.node = context.root;
        }
    | translation_unit external_declaration
        {
            context.root = AppendToAggregate(context.root, $2.node, SourceLocation{}, AstOp::Null, context);
            $$.node = context.root;
        }
    ;

external_declaration
    : function_definition
    | declaration
    | SEMICOLON { $$.node = nullptr; }
    ;

function_definition
    : function_prototype
        {
            $$ = emptyValue(context);
            beginFunctionBody($1, context);
        }
      function_body { $$.node = finishFunctionDefinition($1, $3.node, context); }
    ;

initialization_list
    : LEFT_BRACE initializer_list RIGHT_BRACE { $$.node = $2.node; }
    | LEFT_BRACE initializer_list COMMA RIGHT_BRACE { $$.node = $2.node; }
    ;

initializer_list
    : assign_expression { $$.node = $1.node != nullptr ? WrapInAggregate($1.node, $1.node->location, context) : nullptr; }
    | initialization_list
    | initializer_list COMMA assign_expression
        {
            $$.node = AppendToAggregate($1.node, $3.node, $3.node != nullptr ? $3.node->location : $2.location,
                                        AstOp::Null, context);
        }
    | initializer_list COMMA initialization_list { $$.node = AppendAggregateChildren($1.node, $3.node, context); }
    ;

register_specifier
    : COLON REGISTER LEFT_PAREN IDENTIFIER RIGHT_PAREN
    ;

semantic
    : COLON IDENTIFIER { $$.text = $2.text; }
    | COLON STRINGCONSTANT { $$.text = $2.text; }
    ;

system_var_identifier
    : QS_SYSTEM_THREADS_PER_GROUP
    ;

type_info
    : %empty { $$ = emptyValue(context); }
    | semantic
    | register_specifier { $$.text = nullptr; }
    | semantic register_specifier
    ;

%%
